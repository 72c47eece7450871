/*
 * Carries out the file entries of a run. CopyFiles walks them and sends stored files straight to
 * ProcessFileEntry and external ones through a wildcard search; a TFileInstaller then handles one
 * file. An attempt works out the destination, applies the rules for an existing file, writes a
 * temporary file beside the destination, renames it into place and adds the undo records. Run
 * repeats failed attempts and keeps the gauge in step. TCopyFilesState lasts across entries: it
 * remembers the folder checked last and where stored data has already been placed, so equal data
 * is copied and not inflated again.
 */
#include "install/file_rules.h"

#include "install/file_extraction.h"
#include "install/install_steps.h"
#include "install/registry_ini_entries.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/time.h"
#include "startup/command_line.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/globals.h"
#include "startup/ini_functions.h"
#include "startup/install_support.h"
#include "startup/msg_box.h"
#include "startup/path_functions.h"
#include "startup/platform_checks.h"
#include "startup/setup_data.h"

namespace setup {

namespace {

// Stands for "no step to name" in last_op_, which otherwise holds a message index.
constexpr int kNoOperation = -1;
// With the pause of 250 ms in Run, about 5 seconds of waiting before the user is asked.
constexpr int kSilentRetries = 20;

// Owns a file handle for one scope. INVALID_HANDLE_VALUE means it is closed or given up, so the
// handle is closed once.
class THandleCloser {
 public:
  explicit THandleCloser(platform::HANDLE h) : h_(h) {}
  ~THandleCloser() { Close(); }
  THandleCloser(const THandleCloser&) = delete;
  THandleCloser& operator=(const THandleCloser&) = delete;
  platform::HANDLE get() const { return h_; }
  // Closes now, reporting a failed close (the last write may fail there).
  void CloseChecked() {
    platform::HANDLE h = h_;
    // Given up before the close is tried, so the destructor does not close it again when this
    // throws.
    h_ = platform::INVALID_HANDLE_VALUE;
    if (!platform::CloseHandle(h)) throw EFileIOError(platform::GetLastError());
  }

 private:
  void Close() {
    if (h_ != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(h_);
    h_ = platform::INVALID_HANDLE_VALUE;
  }
  platform::HANDLE h_;
};

platform::HANDLE OpenOrRaise(const std::string& name, platform::DWORD access, platform::DWORD share,
                             platform::DWORD disposition) {
  platform::HANDLE h = platform::CreateFileA(name.c_str(), access, share, nullptr, disposition,
                                             platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == platform::INVALID_HANDLE_VALUE) throw EFileIOError(platform::GetLastError());
  return h;
}

// One file entry, tried until it is done, skipped or ignored.
class TFileInstaller {
 public:
  // Keeps references to its arguments, so it must not outlive the call that made it. An empty
  // `source_file` means the data comes from setup's own storage, and an empty `dest_name` keeps
  // the name in the entry. `location_` stays null when the entry's index is outside the location
  // list.
  TFileInstaller(TInstallRun& run, const TFileEntryRec& entry, const std::string& source_file,
                 const std::string& dest_name, TCopyFilesState& state)
      : run_(run),
        entry_(entry),
        source_file_(source_file),
        dest_name_(dest_name),
        state_(state),
        installed_(state.InstalledDataFiles) {
    const auto& locations = EntryLists[seFileLocation];
    if (entry.LocationEntry >= 0 &&
        static_cast<std::size_t>(entry.LocationEntry) < locations.size())
      location_ = static_cast<const TFileLocationRec*>(
          locations[static_cast<std::size_t>(entry.LocationEntry)].get());
  }

  // Repeats Attempt until it succeeds or the user gives the file up. EAbort passes through after
  // the temporary file is removed; other exceptions become text for the prompt. By the time a
  // handler runs, unwinding has closed Write's handles, which DropTemp needs because the temporary
  // file is opened without sharing.
  void Run() {
    int retries = 0;
    for (;;) {
      gauge_counted_ = false;
      gauge_before_ = run_.ProgressPosition;
      std::string error;
      try {
        Attempt();
      } catch (const EAbort&) {
        DropTemp();
        throw;
      } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "?";
      }
      DropTemp();
      if (error.empty()) break;
      state_.CheckedDir.clear();  // it may be the folder that went
      // In silent modes a file briefly in use gets its chance first. `retries` is not reset, so
      // once the 20 are used up each further failure asks at once.
      if (SetupHeader.InstallMode != imNormal && retries < kSilentRetries) {
        ResetGauge();
        ++retries;
        platform::Sleep(250);
        ProcessEvents(run_);
        continue;
      }
      std::string text = dest_ + "\r\n\r\n";
      if (last_op_ != kNoOperation)
        text += SetupMessages[static_cast<std::size_t>(last_op_)] + "\r\n";
      text += AddPeriod(error);
      // True gives the file up and ends the loop; otherwise the gauge goes back and the attempt is
      // repeated.
      if (AbortRetryIgnore(text, SetupMessages[msgFileAbortRetryIgnore])) break;
      ResetGauge();
    }
    // A file that was skipped or kept moved no bytes, yet the gauge's maximum includes it, so its
    // whole size is added in one step.
    if (!gauge_counted_)
      UpdateProgress(run_, false, location_ ? location_->CompressedSize : entry_.ExternalSize);
    ProcessEvents(run_);
  }

 private:
  // Takes back what a failed transfer has added, so the next attempt does not count the same bytes
  // twice.
  void ResetGauge() {
    if (gauge_counted_) UpdateProgress(run_, true, gauge_before_);
    gauge_counted_ = false;
  }

  void DropTemp() {
    // own_temp_ turns false once the file is renamed, left for the next start or handed to the
    // uninstaller; from then on it must not be deleted here.
    if (own_temp_) platform::DeleteFileA(temp_.c_str());
    own_temp_ = false;
    temp_.clear();
  }

  // One complete try. The fields that later steps read are reset first, since an earlier failed
  // try may have set them.
  void Attempt() {
    last_op_ = kNoOperation;
    replace_at_restart_ = false;
    font_reg_name_.clear();
    font_flag_ = 0;
    bool reserved = false;
    switch (entry_.FileType) {
      case ftUninstExe:
        // Without an uninstall log there is no uninstaller to put in place.
        if (run_.UninstallExeFilename.empty()) return;
        dest_ = run_.UninstallExeFilename;
        break;
      // CopyFiles handles this type after the other files, so RegisterFilesList and NeedsRestart
      // already have their values from those here.
      case ftRegSvrExe:
        // Only needed to register files at the next start of Windows.
        if (run_.RegisterFilesList.empty() || !NeedsRestart) return;
        // The name is stored in the run, so a repeated attempt uses the same reservation.
        if (run_.RegSvrExeFilename.empty()) ReserveRegSvrExe();
        dest_ = run_.RegSvrExeFilename;
        reserved = true;
        break;
      default:
        dest_ = ExpandConst(entry_.DestName);
        // Replaces the last component: "{app}\x.txt" with the name "a.txt" goes to a.txt in the
        // same folder.
        if (!dest_name_.empty()) dest_ = PathExtractPath(dest_) + dest_name_;
    }
    // The file this run reserved for the registration program is its own.
    const bool existed = !reserved && FileExists(dest_);
    ReadSourceFacts();
    run_.Progress->SetFileName(dest_);

    bool write = true;
    if (existed)
      write = ExistingFileRules();
    else if (entry_.Options.Has(foOnlyIfDestFileExists))
      write = false;
    if (write) Write(existed);

    // Does not depend on `write`: an existing file that the rules kept is still registered and
    // counted as shared.
    if (entry_.Options.Has(foRegisterServer) || entry_.Options.Has(foRegisterTypeLib))
      run_.RegisterFilesList.push_back(
          {dest_, entry_.Options.Has(foRegisterTypeLib), entry_.Options.Has(foNoRegError)});
    if (entry_.Options.Has(foSharedFile) && UsingWindows4()) CountShared(existed);
  }

  // A unique name in the Windows folder (else the temporary folder), held by
  // an empty file; recorded so rollback removes it whatever happens next.
  void ReserveRegSvrExe() {
    for (const std::string& dir : {GetWinDir(), GetTempDir()}) {
      const std::string name = GenerateUniqueName(dir, ".exe");
      // CREATE_NEW fails if somebody took the name after it was generated, so another program's
      // file is not claimed.
      platform::HANDLE h =
          platform::CreateFileA(name.c_str(), platform::GENERIC_WRITE, 0, nullptr,
                                platform::CREATE_NEW, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == platform::INVALID_HANDLE_VALUE) continue;
      platform::CloseHandle(h);
      // Recorded as soon as the file exists, before later steps can fail.
      run_.UninstLog.Add(utRollbackDeleteFile, {name}, 0);
      run_.RegSvrExeFilename = name;
      return;
    }
    throw EFileIOError(platform::GetLastError());
  }

  // Collects the time and version that VersionRules compares. An external file is asked directly;
  // for stored data they come from the location record, so nothing has to be inflated to decide
  // whether to write.
  void ReadSourceFacts() {
    source_time_known_ = source_version_known_ = false;
    if (!source_file_.empty()) {
      source_time_known_ = GetLocalFileTime(source_file_, source_time_);
      source_version_known_ = GetVersionNumbers(source_file_, source_version_);
    } else if (location_) {
      source_time_ = location_->TimeStamp;
      source_time_known_ = true;
      source_version_known_ = location_->Flags.Has(flVersionInfoValid);
      source_version_ = {location_->FileVersionMS, location_->FileVersionLS};
    }
  }

  // The use count of a shared file goes up, kept for rollback; the record
  // takes the use back (and the file with its last use) at uninstall.
  void CountShared(bool existed) {
    static const char kSharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
    // The old count has to be saved before it is raised, or rollback would restore the raised one.
    KeepRegValueForRollback(run_, platform::HKEY_LOCAL_MACHINE, kSharedDlls, dest_);
    IncrementSharedCount(dest_, existed);
    if (entry_.Options.Has(foUninsNeverUninstall)) {
      // The use is taken back at uninstall, but with no delete record the file itself stays.
      run_.UninstLog.Add(utDecrementSharedCount, {dest_}, 0);
      return;
    }
    std::int32_t flags = utDeleteFile_SharedFile | font_flag_;
    if (entry_.Options.Has(foRegisterServer)) flags |= utDeleteFile_RegisteredServer;
    if (entry_.Options.Has(foRegisterTypeLib)) flags |= utDeleteFile_RegisteredTypeLib;
    // The second name is the pending temporary file, filled in while the replacement waits for the
    // next start; temp_ still holds it because DropTemp runs later.
    run_.UninstLog.Add(utDeleteFile,
                       {dest_, replace_at_restart_ ? temp_ : "", entry_.FontName, font_reg_name_},
                       flags);
  }

  // Gives -1, 0 or 1. MS packs the first two parts, so 1.2 is 0x00010002 and 1.10 is 0x0001000A,
  // which is larger. LS decides when MS is equal.
  static int CompareVersions(const TFileVersionNumbers& a, const TFileVersionNumbers& b) {
    const auto ams = static_cast<std::int32_t>(a.MS), bms = static_cast<std::int32_t>(b.MS);
    if (ams != bms) return ams < bms ? -1 : 1;
    const auto als = static_cast<std::int32_t>(a.LS), bls = static_cast<std::int32_t>(b.LS);
    return als == bls ? 0 : (als < bls ? -1 : 1);
  }

  // True: write over the existing file, after the version rules.
  bool VersionRules() {
    TFileVersionNumbers existing;
    // Without a version in the existing file there is nothing to compare, and it is replaced.
    if (entry_.CopyMode == cmAlwaysOverwrite || !GetVersionNumbers(dest_, existing)) return true;
    // Starts as true, so a source that is older or has no version counts as the lesser one. A
    // source of 1.2 against an existing 1.1 clears it and is written.
    bool existing_newer = true;
    if (source_version_known_ && CompareVersions(source_version_, existing) >= 0) {
      existing_newer = false;
      if (CompareVersions(source_version_, existing) == 0 &&
          !entry_.Options.Has(foOverwriteSameVersion)) {
        // Equal versions keep the existing file unless the entry asks for the time stamps to
        // decide.
        if (!entry_.Options.Has(foCompareTimeStamp)) return false;
        platform::FILETIME existing_time;
        // If one of the times cannot be read, existing_newer stays false and the file is replaced.
        if (source_time_known_ && GetLocalFileTime(dest_, existing_time)) {
          const platform::LONG c = platform::CompareFileTime(&existing_time, &source_time_);
          if (c == 0) return false;
          // With equal versions a later time on the existing file makes it the newer one; an
          // earlier time lets it be replaced.
          existing_newer = c > 0;
        }
      }
    }
    if (!existing_newer) return true;
    if (entry_.CopyMode == cmAlwaysSkipIfSameOrOlder) return false;
    // Yes keeps the newer file on the machine.
    return MsgBox(dest_ + "\r\n\r\n" + SetupMessages[msgExistingFileNewer], "", mbError,
                  platform::MB_YESNO) == platform::IDNO;
  }

  // True: write over the existing file; false: keep it.
  bool ExistingFileRules() {
    if (entry_.CopyMode == cmOnlyIfDoesntExist) return false;
    last_op_ = msgErrorReadingExistingDest;
    if (!VersionRules()) return false;
    if (entry_.Options.Has(foConfirmOverwrite) &&
        MsgBox(dest_ + "\r\n\r\n" + SetupMessages[msgFileExists], "", mbConfirmation,
               platform::MB_YESNO) != platform::IDYES)
      return false;
    // The old file is moved aside whole, attribute and all, so its read-only
    // attribute is never cleared in place.
    const platform::DWORD attr = platform::GetFileAttributesA(dest_.c_str());
    // A true answer keeps the file. Otherwise the replacement goes ahead without reading the
    // attribute again.
    if (attr != platform::INVALID_FILE_ATTRIBUTES && (attr & platform::FILE_ATTRIBUTE_READONLY) &&
        !entry_.Options.Has(foOverwriteReadOnly) &&
        AbortRetryIgnore(dest_, SetupMessages[msgExistingFileReadOnly]))
      return false;
    return true;
  }

  // Builds the complete file under a temporary name and swaps it in at the end, so a failed
  // transfer leaves the existing file untouched. last_op_ is moved on before the main steps,
  // because Run puts that message above the error.
  void Write(bool existed) {
    const bool from_setup = source_file_.empty() && location_ != nullptr;
    std::string copy_from = source_file_;
    if (from_setup) {
      // CopyFiles sizes this list by the location list, so the index fits. The file is looked for
      // again because it may have gone since.
      const std::string& earlier = installed_[static_cast<std::size_t>(entry_.LocationEntry)];
      if (!earlier.empty() && FileExists(earlier)) copy_from = earlier;
    }

    last_op_ = msgErrorCreatingTemp;
    const std::string full_dest = platform::GetFullPathName(dest_);
    const std::string dir = PathExtractPath(full_dest);
    // Files of one folder mostly come one after the other.
    if (!SameTextAnsi(state_.CheckedDir, dir)) {
      state_.CheckedDir.clear();
      CreateDirs(run_, dir, 0);
      state_.CheckedDir = dir;
    }
    // Made in the destination's own folder, so that putting it in place is a plain rename on one
    // volume.
    temp_ = GenerateUniqueName(dir, ".tmp");
    THandleCloser temp(OpenOrRaise(temp_, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS));
    // Set once the file has been created; before that there is nothing of this run to delete.
    own_temp_ = true;

    TExtractProgress progress{[this](std::int64_t n) { UpdateProgress(run_, false, n); },
                              [this] { ProcessEvents(run_); }};
    if (copy_from.empty()) {
      last_op_ = msgErrorCopying;
      // Set before the first byte moves, so a transfer that breaks off halfway is wound back by
      // ResetGauge.
      gauge_counted_ = true;
      ExtractFileData(*location_, temp.get(), &progress);
    } else {
      last_op_ = msgErrorReadingSource;
      THandleCloser source(OpenOrRaise(copy_from, platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                       platform::OPEN_EXISTING));
      last_op_ = msgErrorCopying;
      gauge_counted_ = true;
      // A copy of data extracted before counts as its stored (compressed)
      // size, as the gauge's maximum does, not as the bytes copied.
      std::int64_t copied = 0, counted = 0;
      TExtractProgress copy_progress = progress;
      // The test also keeps the division below from dividing by zero.
      if (location_ && location_->OriginalSize > 0)
        copy_progress.update = [&](std::int64_t n) {
          copied += n;
          // Scaled from the running total, so rounding does not add up. With 100000 bytes stored
          // as 40000, pieces of 32768 count 13107 three times, and the last 1696 bytes count 679,
          // which makes 40000 exactly.
          const std::int64_t now = copied * location_->CompressedSize / location_->OriginalSize;
          UpdateProgress(run_, false, now - counted);
          counted = now;
        };
      CopyExternalFile(source.get(), temp.get(), &copy_progress);
      platform::FILETIME stamp;
      // Stored data takes the recorded time, not that of the earlier copy, which may have been
      // changed since. ExtractFileData does its own stamping, so this is needed for copies alone.
      if (location_)
        stamp = location_->TimeStamp;
      else if (!GetLocalFileTime(copy_from, stamp))
        throw EFileIOError(platform::GetLastError());
      SetFileTimeFromLocal(temp.get(), stamp);
    }
    // Must come before the rename, since the file was opened without sharing. A failure here
    // counts as a failed attempt.
    temp.CloseChecked();

    // Set on the temporary file, so the destination has its attributes from the moment it appears.
    if (entry_.Attribs != 0) {
      const platform::DWORD attr = platform::GetFileAttributesA(temp_.c_str());
      if (attr != platform::INVALID_FILE_ATTRIBUTES)
        platform::SetFileAttributesA(temp_.c_str(),
                                     attr | static_cast<platform::DWORD>(entry_.Attribs));
    }

    if (entry_.FileType == ftUninstExe && existed) {
      // The running uninstaller's file is replaced at the end of the run.
      run_.UninstallTempExeFilename = temp_;
      own_temp_ = false;
      if (from_setup) installed_[static_cast<std::size_t>(entry_.LocationEntry)] = temp_;
    } else if ((entry_.FileType != ftRegSvrExe || DropReservation(full_dest)) &&
               PutInPlace(full_dest, existed)) {
      if (from_setup) installed_[static_cast<std::size_t>(entry_.LocationEntry)] = dest_;
      // Reached when the file is really in place; one waiting for the next start is not listed.
      if (entry_.Options.Has(foDeleteAfterInstall)) DeleteFilesAfterInstallList.push_back(dest_);
    } else if (from_setup) {
      // Left for the next start: a later entry of the same data copies the pending file.
      installed_[static_cast<std::size_t>(entry_.LocationEntry)] = temp_;
    }
    font_flag_ = 0;
    if (!entry_.FontName.empty() && !entry_.Options.Has(foDeleteAfterInstall)) {
      // A font still waiting for its replacement is registered but not loaded, as the file under
      // that name is the old one.
      font_reg_name_ = InstallFont(dest_, entry_.FontName, !replace_at_restart_);
      font_flag_ = utDeleteFile_IsFont;
    }
    last_op_ = kNoOperation;
    // Comes after the font step, whose flag and registered name go into the record.
    Record(existed);
  }

  // Registers the font under its name (WIN.INI on NT, the Fonts key on the
  // 95 family), kept for rollback, and adds it to the font table now unless
  // it waits for the next start. Returns the file name as registered.
  std::string InstallFont(const std::string& file, const std::string& name, bool add_now) {
    // A font in the fonts folder is registered by its bare name, one elsewhere by its full path.
    const std::string reg_name =
        PathExtractPath(file) == AddBackslash(FontDir) ? PathExtractName(file) : file;
    if (UsingWinNT()) {
      KeepIniValueForRollback(run_, "", "Fonts", name);
      SetIniString("Fonts", name, reg_name, "");
    } else {
      static const char kFonts[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
      platform::HKEY key = 0;
      if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, kFonts, 0, platform::KEY_SET_VALUE,
                                  &key) == platform::ERROR_SUCCESS) {
        // Saved after the key has opened, so no undo is kept for a value that will not be written,
        // and before the value changes.
        KeepRegValueForRollback(run_, platform::HKEY_LOCAL_MACHINE, kFonts, name);
        platform::RegSetValueExA(key, name.c_str(), 0, platform::REG_SZ,
                                 reinterpret_cast<const platform::BYTE*>(reg_name.c_str()),
                                 static_cast<platform::DWORD>(reg_name.size() + 1));
        platform::RegCloseKey(key);
      }
    }
    while (add_now) {
      // The result is the number of fonts added, so 0 is the failure. Running programs are told
      // through the broadcast after a success.
      if (platform::AddFontResourceA(file.c_str()) != 0) {
        platform::BroadcastFontChange();
        break;
      }
      if (AbortRetryIgnore(
              FmtSetupMessage(msgErrorFunctionFailed,
                              {"AddFontResource", std::to_string(platform::GetLastError())}),
              SetupMessages[msgEntryAbortRetryIgnore]))
        break;
    }
    return reg_name;
  }

  // The empty file that held the registration program's name makes way.
  static bool DropReservation(const std::string& name) {
    // A missing file is accepted because an earlier attempt may have deleted the reservation and
    // then failed.
    if (!platform::DeleteFileA(name.c_str()) &&
        platform::GetLastError() != platform::ERROR_FILE_NOT_FOUND)
      throw EFileIOError(platform::GetLastError());
    return true;
  }

  // The old file goes aside first (kept for rollback), then the new one
  // takes its name; a failed rename puts the old one back at once. A file in
  // use that may be replaced at the next start is left for it: false.
  bool PutInPlace(const std::string& full_dest, bool existed) {
    std::string backup;
    if (existed) {
      last_op_ = msgErrorReplacingExistingFile;
      backup = MoveAsideForRollback(run_, full_dest);
      if (backup.empty()) {
        // Read at once, because a later system call could replace it.
        const platform::DWORD error = platform::GetLastError();
        // Just these two errors suggest a file in use. Others, or an entry without the restart
        // option, go to the retry prompt.
        if (!entry_.Options.Has(foRestartReplace) ||
            (error != platform::ERROR_ACCESS_DENIED && error != platform::ERROR_SHARING_VIOLATION))
          throw EFileIOError(error);
        last_op_ = msgErrorRestartReplace;
        NeedsRestart = true;
        RestartReplace(temp_, full_dest);
        replace_at_restart_ = true;
        // Given up after RestartReplace has returned; if that throws, DropTemp still removes the
        // file. temp_ keeps its name for the uninstall record.
        own_temp_ = false;
        return false;
      }
    }
    last_op_ = msgErrorRenamingTemp;
    if (!platform::MoveFileA(temp_.c_str(), full_dest.c_str())) {
      const platform::DWORD error = platform::GetLastError();
      // With the old file back under its name, the record of its move has to go too, or rollback
      // would try to undo a move that no longer stands. If moving back fails, the record stays for
      // rollback to use.
      if (!backup.empty() && platform::MoveFileA(backup.c_str(), full_dest.c_str()))
        run_.UninstLog.Records.pop_back();
      throw EFileIOError(error);
    }
    own_temp_ = false;
    temp_.clear();
    return true;
  }

  void Record(bool existed) {
    if (entry_.FileType == ftUninstExe) {
      // 2 means the new uninstaller still waits in its temporary file, 1 that it is already in
      // place.
      run_.UninstallExeState = existed ? 2 : 1;
      return;
    }
    // The uninstall record of a shared file is left to CountShared, so none is added here.
    if (entry_.Options.Has(foUninsNeverUninstall) || entry_.Options.Has(foSharedFile)) {
      // The uninstaller keeps it, but a rolled-back run takes away what it made.
      if (!existed) run_.UninstLog.Add(utRollbackDeleteFile, {dest_}, 0);
      return;
    }
    std::int32_t flags = font_flag_;
    // Marks a file that was there before this run, so the log can tell it from one the run
    // created.
    if (existed) flags |= utDeleteFile_ExistedBeforeInstall;
    if (entry_.Options.Has(foRegisterServer)) flags |= utDeleteFile_RegisteredServer;
    if (entry_.Options.Has(foRegisterTypeLib)) flags |= utDeleteFile_RegisteredTypeLib;
    run_.UninstLog.Add(utDeleteFile,
                       {dest_, replace_at_restart_ ? temp_ : "", entry_.FontName, font_reg_name_},
                       flags);
  }

  TInstallRun& run_;
  const TFileEntryRec& entry_;
  const std::string& source_file_;
  const std::string& dest_name_;
  TCopyFilesState& state_;
  // By location index, the path where that data was last put: a destination or a pending temporary
  // file. Empty means not placed yet.
  std::vector<std::string>& installed_;
  const TFileLocationRec* location_ = nullptr;

  std::string dest_;
  std::string temp_;
  bool own_temp_ = false;
  bool replace_at_restart_ = false;
  std::string font_reg_name_;
  std::int32_t font_flag_ = 0;
  bool source_time_known_ = false, source_version_known_ = false;
  platform::FILETIME source_time_{};
  TFileVersionNumbers source_version_;
  int last_op_ = kNoOperation;
  bool gauge_counted_ = false;
  // Gauge position when the current attempt began; ResetGauge returns to it.
  std::int64_t gauge_before_ = 0;
};

// Every file matching the external entry's pattern; none is an error unless
// the entry says to skip it.
void ProcessExternalEntry(TInstallRun& run, const TFileEntryRec& entry, TCopyFilesState& state) {
  const std::string pattern = ExpandConst(entry.SourceFilename);
  for (;;) {
    bool found = false;
    platform::WIN32_FIND_DATAA data;
    platform::HANDLE h = platform::FindFirstFileA(pattern.c_str(), &data);
    if (h != platform::INVALID_HANDLE_VALUE) {
      try {
        do {
          // In a do loop, continue goes on to the FindNextFileA test, so a folder is passed over
          // without ending the search. A pattern that matches folders alone counts as finding
          // nothing.
          if (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) continue;
          found = true;
          const std::string name = data.cFileName;
          const std::string dest_name = entry.Options.Has(foCustomDestName)
                                            ? PathExtractName(ExpandConst(entry.DestName))
                                            : name;
          ProcessFileEntry(run, entry, PathExtractPath(pattern) + name, dest_name, state);
        } while (platform::FindNextFileA(h, &data));
      } catch (...) {
        // ProcessFileEntry may raise EAbort, and the search handle has no owner that would close
        // it.
        platform::FindClose(h);
        throw;
      }
      platform::FindClose(h);
    }
    // The search is repeated only when it found nothing, so files already installed are not
    // processed twice.
    if (found || entry.Options.Has(foSkipIfSourceDoesntExist)) return;
    if (AbortRetryIgnore(SetupMessages[msgErrorReadingSource] + "\r\n" +
                             AddPeriod(FmtSetupMessage1(msgSourceDoesntExist, pattern)),
                         SetupMessages[msgFileAbortRetryIgnore]))
      return;
  }
}

}  // namespace

void ProcessFileEntry(TInstallRun& run, const TFileEntryRec& entry, const std::string& source_file,
                      const std::string& dest_name, TCopyFilesState& state) {
  TFileInstaller(run, entry, source_file, dest_name, state).Run();
}

void CopyFiles(TInstallRun& run) {
  // Set before the first extraction, because FindSliceFile skips SliceDir while it is empty.
  SliceDir = SourceDir;
  KeepSourceOpen(true);
  struct TRelease {
    // Closes the kept slice on an exception as well, so a cancelled run does not hold the disk's
    // file open.
    ~TRelease() { KeepSourceOpen(false); }
  } release;
  TCopyFilesState state;
  state.InstalledDataFiles.resize(EntryLists[seFileLocation].size());
  // The registration program is only needed once every other file is known
  // (a later file in use may make registration wait for the next start).
  for (const bool regsvr : {false, true})
    for (const auto& e : EntryLists[seFile]) {
      const auto& f = static_cast<const TFileEntryRec&>(*e);
      // The first pass takes the other types, the second the registration program alone.
      if ((f.FileType == ftRegSvrExe) != regsvr) continue;
      if (!ShouldProcessEntry(f.Components, f.Tasks, f.Check)) continue;
      // A location index marks data stored by setup; a negative one means the file lies outside
      // and is searched for by pattern.
      if (f.LocationEntry >= 0)
        ProcessFileEntry(run, f, "", "", state);
      else
        ProcessExternalEntry(run, f, state);
    }
}

}  // namespace setup
