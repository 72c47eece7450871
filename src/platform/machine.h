// The simulated Windows machine: a host folder that plays one Windows computer.
//
// The root holds the profile `machine.ini`, the drives (`drives/c/` is C:),
// `registry.db`, `journal.log`, `mutex/` and `progman.ini`. Everything the
// engine asks of Windows is answered from here; nothing outside the root is
// ever read or written on the engine's behalf.
//
// The profile `machine.ini` (sections and keys case-insensitive):
//   [Machine]      Family=95|NT, Version=4.0.1381, ServicePack=6.0, CSDVersion=...,
//                  Computer=..., User=..., Admin=yes|no, WindowsDir=C:\WINNT,
//                  SystemDir=C:\WINNT\SYSTEM32, TimeZoneBias=<minutes, UTC = local + bias>,
//                  CodePage=<the ANSI code page, default 1252>
//   [Environment]  the Windows environment of the profile (TMP, TEMP, SystemDrive, ...)
//                  FileFacts=sidestore (keep file attributes beside the files, see files.h)
//   [Drives]       C=fixed,<capacity bytes>,<free bytes>[,<host folder>[,<label>]]
//                  (capacity/free 0 = the host's; see drives.h)
//   [MessageBox]   Answers=default | comma list (see msgbox.h)
//   [Faults]       <op>=<N>:<error code>  the Nth call of op fails (see faults.h)
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows_types.h"

namespace platform {

class Machine {
 public:
  // Opens the machine rooted at `root`, which must hold a machine.ini.
  explicit Machine(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // A profile setting, or `fallback` when the profile has none.
  std::string Setting(const std::string& section, const std::string& key,
                      const std::string& fallback = "") const;
  // Changes a profile setting and saves machine.ini at once.
  void SetSetting(const std::string& section, const std::string& key, const std::string& value);
  // The keys of one profile section in file order.
  std::vector<std::string> SettingKeys(const std::string& section) const;

  bool IsNT() const;  // Family=NT

 private:
  std::filesystem::path root_;
  struct Profile;
  std::shared_ptr<Profile> profile_;
};

// The machine of this process: the folder named by KOVO_MACHINE, else
// $XDG_DATA_HOME/kovo/machine (default ~/.local/share/kovo/machine), created
// from the default profile (nt4, administrator) on first use.
Machine& CurrentMachine();

// Where the machine of this process lives when none was chosen yet: KOVO_MACHINE,
// else $XDG_DATA_HOME/kovo/machine, else ~/.local/share/kovo/machine.
std::filesystem::path DefaultMachineRoot();

// Makes `root` the machine of this process (tests, `kovo-machine --machine`).
void UseMachine(const std::filesystem::path& root);

}  // namespace platform
