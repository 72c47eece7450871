// Writing a setup: SETUP.MSG, SETUP.0, the disk slices and the Setup program
// into a folder, or everything into one loader file.
//
// The output depends only on the project: same project, same bytes.
// Errors raise TManifestError (file problems with the path and the system's text).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "setup_project.h"

namespace mksetup {

// The messages data (one block) of the project's texts and gap.
std::string BuildMessagesFile(const TSetupProject& Project);

// Compresses the payloads and places them: fills each location's sizes,
// Adler-32, slices and offset and returns the bytes of the slices (slice 1
// first), or, with `LoaderMode`, one byte string of back-to-back streams whose
// offsets count from its start. Also sets the header's count fields.
std::vector<std::string> LayOutFileData(TSetupProject& Project, bool LoaderMode);

// The setup data: ID, block 1 and block 2. Call after LayOutFileData.
std::string BuildSetupData(const TSetupProject& Project);

// Writes SETUP.MSG, SETUP.0 and the slices into `OutDir` (or, with disks, its
// DISKn folders; the setup files then go to DISK1), and copies `SetupProgram`
// beside SETUP.0 unless it is empty. Returns the folder that holds SETUP.0.
std::filesystem::path WriteSetupFolder(TSetupProject& Project, const std::filesystem::path& OutDir,
                                       const std::filesystem::path& SetupProgram);

// Offsets inside a loader file, as the /SL3 hand-off passes them.
struct TLoaderOffsets {
  std::uint32_t Messages = 0, SetupData = 0, FileData = 0;
};
// Writes one file: a short identifying prefix, the messages, the setup data and
// the file data.
TLoaderOffsets WriteLoaderFile(TSetupProject& Project, const std::filesystem::path& File);

// Slice file name of slice `Number` ("BASE-N.bin").
std::string SliceFileName(const std::string& BaseFilename, int Number);

}  // namespace mksetup
