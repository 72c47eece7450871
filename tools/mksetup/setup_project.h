// Everything one setup is made of, as the writer holds it before writing:
// the records of the setup data, the payload of every file location, the
// messages and the output settings. kovo-mksetup fills it from a manifest;
// tests fill or change it directly to make the setups they need.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "startup/messages.h"
#include "startup/setup_records.h"

namespace mksetup {

// One stored file: its bytes and the location record the writer completes
// (slices, offset, sizes and Adler-32 are filled in when writing).
struct TFilePayload {
  std::string Data;
  setup::TFileLocationRec Location;
};

struct TSetupProject {
  setup::TSetupHeaderRec Header;  // the count fields are set by the writer
  setup::TSetupFontRec Fonts;
  std::string WizardImage, WizardSmallImage;  // BMP bytes
  // Entries of every kind except file locations, by TSetupEntryType.
  std::array<std::vector<std::unique_ptr<setup::TSetupEntry>>, setup::SetupEntryTypeCount> Entries;
  // File locations, in order; a file entry's LocationEntry indexes this list.
  std::vector<TFilePayload> Files;

  std::array<std::string, setup::SetupMessageCount> Messages;
  std::int32_t MessagesGapSize = 0;

  // zlib level 0-9 of the blocks and the file data; -1: blocks stored, file
  // data as zlib streams of level 0.
  int Compression = 9;
  // 0: all file data in one slice. Otherwise the most bytes a slice file holds.
  std::int64_t DiskSliceSize = 0;
  // With DiskSliceSize: 0 keeps every slice beside SETUP.0; n puts n slices in
  // each DISKn folder (the first disk also holds SETUP.0, SETUP.MSG and Setup).
  int SlicesPerDisk = 0;

  template <typename T>
  T& Add(setup::TSetupEntryType Kind) {
    auto e = std::make_unique<T>();
    T& ref = *e;
    Entries[Kind].push_back(std::move(e));
    return ref;
  }
};

// A project with sensible defaults: English messages, fonts, colours, both
// versions from 4.0, an application directory and an uninstaller.
TSetupProject DefaultProject();

// With shUninstallable and no ftUninstExe entry of its own: adds `Program`
// (the bytes of kovo-uninstall) as the ftUninstExe file entry, which the
// install puts in place as uninsNNN.exe. Returns whether it was added.
bool AddUninstaller(TSetupProject& Project, std::string Program);

// With a file entry that registers itself or a type library and no
// ftRegSvrExe entry of its own: adds `Program` (the bytes of kovo-regsvr) as
// the ftRegSvrExe file entry, last, which the install puts in place only when
// registration waits for the next start of Windows. Returns whether it was added.
bool AddRegistrationProgram(TSetupProject& Project, std::string Program);

// Our own English set of the 180 messages.
std::array<std::string, setup::SetupMessageCount> DefaultMessages();

}  // namespace mksetup
