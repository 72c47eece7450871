// The uninstall log: every change an installation makes and an uninstaller
// must undo, recorded in the order made. In memory during the install run
// (rolled back in reverse if the run fails), saved at the end to the numbered
// "uninsNNN.dat" beside the uninstaller, which reads it with LoadUninstallLog.
//
// Records of the rollback-only types (utRollback*) put back what the run
// replaced or created implicitly; they are never saved to a file, and only the
// in-memory rollback processes them. Commit() forgets them and deletes the
// backups they hold.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "startup/exceptions.h"

namespace setup {

// Record types as stored in the file.
enum TUninstallRecTyp : std::uint16_t {
  utUserDefined = 0x01,
  utStartInstall = 0x10,
  utEndInstall = 0x11,
  utRun = 0x80,
  utDeleteDirOrFiles = 0x81,
  utDeleteFile = 0x82,
  utDeleteGroupOrItem = 0x83,
  utIniDeleteEntry = 0x84,
  utIniDeleteSection = 0x85,
  utRegDeleteEntireKey = 0x86,
  utRegClearValue = 0x87,
  utRegDeleteKeyIfEmpty = 0x88,
  utRegDeleteValue = 0x89,
  utDecrementSharedCount = 0x8A,
  utRefreshFileAssoc = 0x8B,
  utMutexCheck = 0x8C,
  // A utRun record already run by the uninstaller.
  utRunDone = 0xFFF0,

  // Rollback only, never saved. Strings as listed; ExtraData as said.
  // A file the run moved aside before replacing it (or a folder an
  // install-time delete moved aside): backup name, original name. Rollback
  // renames the backup back (times and attributes kept by the rename);
  // Commit deletes the backup.
  utRollbackRestoreFile = 0xFF01,
  // A registry value the run overwrote or deleted: subkey, value name, the
  // old data as raw bytes; ExtraData root key; the old value type is the
  // first 4 bytes of the third string (little-endian), the data follows.
  // An empty third string: the value did not exist, rollback deletes it.
  utRollbackRestoreRegValue = 0xFF02,
  // A registry key the run created (itself or as a missing parent): subkey;
  // ExtraData root key. Rollback deletes it when it holds nothing.
  utRollbackDeleteRegKey = 0xFF03,
  // A registry key tree the run deleted: subkey, REGEDIT4 text of the tree;
  // ExtraData root key. Rollback imports the text again.
  utRollbackRestoreRegKey = 0xFF04,
  // An INI value the run overwrote: file, section, key, old value.
  utRollbackRestoreIniValue = 0xFF05,
  // An INI key, section or file the run created: file, section (empty =
  // the file itself), key (empty = the section). Rollback removes it.
  utRollbackDeleteIni = 0xFF06,
  // A file the run created that no other record removes (e.g. a reserved
  // ".dat", a ".lst", a never-uninstalled file): file name. Rollback deletes
  // it; a folder (never uninstalled, or deleted after the install) is
  // removed when empty.
  utRollbackDeleteFile = 0xFF07,
  // A Program Manager item the run replaced: group, the commands that make
  // it again. Rollback runs them after the run's own item is gone.
  utRollbackRestoreProgmanItem = 0xFF08,
  // A program group that existed before the run: group. Rollback leaves it
  // even when it ends up empty; the uninstaller still removes it then.
  utRollbackKeepProgmanGroup = 0xFF09,
};

inline bool IsRollbackOnly(TUninstallRecTyp typ) { return typ >= utRollbackRestoreFile; }

// ExtraData flags of utRun.
enum : std::int32_t {
  utRun_NoWait = 0x01,
  utRun_WaitUntilIdle = 0x02,
  utRun_ShellExec = 0x04,
  utRun_RunMinimized = 0x08,
  utRun_RunMaximized = 0x10,
};
// ExtraData flags of utDeleteDirOrFiles.
enum : std::int32_t {
  utDeleteDirOrFiles_Extra = 0x01,  // from an uninstall-time delete entry
  utDeleteDirOrFiles_IsDir = 0x02,
  utDeleteDirOrFiles_DeleteFiles = 0x04,
  utDeleteDirOrFiles_DeleteSubdirsAlso = 0x08,
  utDeleteDirOrFiles_CallChangeNotify = 0x10,
};
// ExtraData flags of utDeleteFile.
enum : std::int32_t {
  utDeleteFile_ExistedBeforeInstall = 0x01,
  utDeleteFile_IsFont = 0x04,
  utDeleteFile_SharedFile = 0x08,
  utDeleteFile_RegisteredServer = 0x10,
  utDeleteFile_CallChangeNotify = 0x20,
  utDeleteFile_RegisteredTypeLib = 0x40,
};
// Flags of the log.
enum : std::uint8_t {
  ufAdminInstalled = 0x01,
  ufUninstallFlagMode = 0x04,
};

inline constexpr char UninstallLogID[] = "Kovo Setup Uninstall Log (b)";
inline constexpr int UninstallLogHeaderSize = 448;
inline constexpr int UninstallLogBlockSize = 4096;

struct TUninstallRec {
  TUninstallRecTyp Typ = utUserDefined;
  std::int32_t ExtraData = 0;
  std::string Data;  // the encoded strings, ending with 0xFF
};

// Encodes strings with the log's length prefixes and the final 0xFF.
std::string EncodeUninstallStrings(const std::vector<std::string>& strings);
// Decodes up to `max_strings` strings; stops at 0xFF. Raises
// EUninstallDataCorrupted when a length runs past the data.
std::vector<std::string> DecodeUninstallStrings(const std::string& data, int max_strings = 10);

// The uninstaller's "damaged log" failure (msgUninstallDataCorrupted, %1 =
// the log's file name; LoadUninstallLog fills it in).
class EUninstallDataCorrupted : public Exception {
 public:
  explicit EUninstallDataCorrupted(const std::string& filename = "");
};

class TUninstallLog {
 public:
  virtual ~TUninstallLog() = default;

  std::list<TUninstallRec> Records;  // first to last
  std::string AppId;
  std::string AppName;
  std::uint8_t Flags = 0;
  std::int32_t Version = 0;

  int Count() const { return static_cast<int>(Records.size()); }
  void Add(TUninstallRecTyp typ, const std::vector<std::string>& strings, std::int32_t extra_data);
  void Clear();

  // Writes the log (not the rollback-only records). Never truncates an
  // existing file in place: the new content goes to a temporary file that
  // replaces the old one. Raises Exception with the system's text.
  void Save(const std::string& filename, bool append, bool update_app_name);
  static bool CanAppend(const std::string& filename, const std::string& app_id);

  // Drops the rollback-only records, deleting the backup files they hold.
  void Commit();

  // Undoes the records from last to first.
  bool PerformUninstall(bool call_from_uninstaller,
                        const std::function<void()>& completion_callback);

  virtual bool ShouldRemoveSharedFile(const std::string& filename);
  virtual void HandleException(const std::exception& e);
  virtual void StatusUpdate(int starting_count, int cur_count);
};

// The install run's log: exceptions go to the application's error display.
class TSetupUninstallLog : public TUninstallLog {
 public:
  void HandleException(const std::exception& e) override;
};

// Reads a saved log, every length checked against the data; raises
// EUninstallDataCorrupted for anything damaged, Exception for I/O failures.
void LoadUninstallLog(const std::string& filename, TUninstallLog& log);
// The same over bytes already read (the fuzz target's entry).
void ParseUninstallLog(const std::string& bytes, TUninstallLog& log);

}  // namespace setup
