#include "install/register_files.h"

#include <cstdio>

#include "install/registry_ini_entries.h"
#include "install/uninstall_log.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/typelib.h"
#include "startup/common_functions.h"
#include "startup/exceptions.h"
#include "startup/messages.h"
#include "startup/path_functions.h"
#include "startup/setup_data.h"
#include "startup/source_stream_file.h"

namespace setup {

namespace {

constexpr char kRunOnce[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

std::string HResultText(platform::HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%.8x", static_cast<unsigned>(hr));
  return buf;
}

// Repeats `attempt` while it fails and the user chooses Retry.
template <typename F>
void WithRetry(const std::string& filename, bool no_messages, F attempt) {
  for (;;) {
    const std::string error = attempt();
    if (error.empty() || no_messages) return;
    if (AbortRetryIgnore(
            filename + "\r\n\r\n" + FmtSetupMessage1(msgErrorRegisterServer, AddPeriod(error)),
            SetupMessages[msgFileAbortRetryIgnore2]))
      return;
  }
}

// "" when registered, else the reason in the user's words.
std::string RegisterServerOnce(const std::string& filename, bool no_messages) {
  platform::UINT mode = platform::SEM_NOOPENFILEERRORBOX;
  if (no_messages) mode |= platform::SEM_FAILCRITICALERRORS;
  const platform::UINT old_mode = platform::SetErrorMode(mode);
  int stage = 0;
  platform::DWORD load_error = 0;
  platform::HRESULT hr = 0;
  if (platform::HMODULE lib = platform::LoadLibraryA(filename.c_str())) {
    stage = 1;
    using TDllRegisterServer = std::int32_t (*)();
    if (platform::FARPROC proc = platform::GetProcAddress(lib, "DllRegisterServer")) {
      stage = 2;
      hr = reinterpret_cast<TDllRegisterServer>(proc)();
      if (hr >= 0) stage = 3;
    }
    platform::FreeLibrary(lib);
  } else {
    load_error = platform::GetLastError();
  }
  platform::SetErrorMode(old_mode);
  switch (stage) {
    case 0:
      return FmtSetupMessage(
          msgErrorFunctionFailedWithMessage,
          {"LoadLibrary", std::to_string(load_error), SystemErrorText(load_error)});
    case 1:
      return SetupMessages[msgErrorRegisterServerMissingExport];
    case 2:
      return FmtSetupMessage(msgErrorFunctionFailed, {"DllRegisterServer", HResultText(hr)});
    default:
      return "";
  }
}

void RegisterServer(const std::string& filename, bool no_messages) {
  WithRetry(filename, no_messages, [&] { return RegisterServerOnce(filename, no_messages); });
}

void RegisterTypeLibraryFile(const std::string& filename, bool no_messages) {
  for (;;) {
    std::string error;
    try {
      RegisterTypeLibrary(filename);
    } catch (const Exception& e) {
      error = e.what();
    }
    if (error.empty() || no_messages) return;
    if (AbortRetryIgnore(
            filename + "\r\n\r\n" + FmtSetupMessage1(msgErrorRegisterTypeLib, AddPeriod(error)),
            SetupMessages[msgFileAbortRetryIgnore2]))
      return;
  }
}

// The list for the registration program, beside it; the run's own file.
void WriteRegistrationList(TInstallRun& run, const std::string& list) {
  run.UninstLog.Add(utRollbackDeleteFile, {list}, 0);
  std::string text = "* List of files to be registered on the next reboot. DO NOT EDIT! *\r\n\r\n";
  for (const TRegisterFilesListRec& r : run.RegisterFilesList)
    text += (r.TypeLib ? "[t]" : "[s]") + r.Filename + "\r\n";
  platform::HANDLE h =
      platform::CreateFileA(list.c_str(), platform::GENERIC_WRITE, 0, nullptr,
                            platform::CREATE_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == platform::INVALID_HANDLE_VALUE)
    throw Exception(list + "\r\n\r\n" + SystemErrorText(platform::GetLastError()));
  platform::DWORD written = 0;
  const bool ok = platform::WriteFile(h, text.data(), static_cast<platform::DWORD>(text.size()),
                                      &written, nullptr) &&
                  written == text.size();
  const platform::DWORD error = platform::GetLastError();
  if (!platform::CloseHandle(h) || !ok)
    throw Exception(list + "\r\n\r\n" + SystemErrorText(ok ? platform::GetLastError() : error));
}

// Under HKLM, else HKCU: a new RunOnce value starting the registration program.
void WriteRunOnceValue(TInstallRun& run) {
  const std::string command = AddQuotes(run.RegSvrExeFilename) + " /REG";
  for (const platform::HKEY root : {platform::HKEY_LOCAL_MACHINE, platform::HKEY_CURRENT_USER}) {
    const bool last = root == platform::HKEY_CURRENT_USER;
    KeepRegValueForRollback(run, root, kRunOnce, "");  // the key, when it is made now
    platform::HKEY key = 0;
    if (platform::RegCreateKeyExA(
            root, kRunOnce, 0, nullptr, 0,
            platform::KEY_QUERY_VALUE | platform::KEY_SET_VALUE | platform::KEY_ENUMERATE_SUB_KEYS,
            nullptr, &key, nullptr) != platform::ERROR_SUCCESS) {
      if (last)
        throw Exception(
            FmtSetupMessage(msgErrorRegCreateKey, {platform::RootKeyName(root), kRunOnce}));
      continue;
    }
    std::string name;
    for (int n = 1;; ++n) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "KovoSetupRegFile.%.10d", n);
      if (platform::RegQueryValueExA(key, buf, nullptr, nullptr, nullptr, nullptr) !=
          platform::ERROR_SUCCESS) {
        name = buf;
        break;
      }
    }
    run.UninstLog.Add(utRollbackRestoreRegValue, {kRunOnce, name, ""},
                      static_cast<std::int32_t>(root));
    const platform::LONG rc =
        platform::RegSetValueExA(key, name.c_str(), 0, platform::REG_SZ,
                                 reinterpret_cast<const platform::BYTE*>(command.c_str()),
                                 static_cast<platform::DWORD>(command.size() + 1));
    platform::RegCloseKey(key);
    if (rc == platform::ERROR_SUCCESS) return;
    if (last)
      throw Exception(
          FmtSetupMessage(msgErrorRegWriteKey, {platform::RootKeyName(root), kRunOnce}));
  }
}

// The name with its extension replaced (or added).
std::string ChangeExt(const std::string& name, const std::string& ext) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.find_last_of("\\:");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
  return name.substr(0, dot) + ext;
}

}  // namespace

void RegisterTypeLibrary(const std::string& filename) {
  const std::string full = platform::GetFullPathName(filename);
  platform::ITypeLib* lib = nullptr;
  platform::HRESULT hr = platform::LoadTypeLib(full.c_str(), &lib);
  if (hr != platform::S_OK)
    throw Exception(FmtSetupMessage(msgErrorFunctionFailed, {"LoadTypeLib", HResultText(hr)}));
  struct TRelease {
    platform::ITypeLib* lib;
    ~TRelease() { lib->Release(); }
  } release{lib};
  std::string help_file;
  hr = lib->GetDocumentation(platform::MEMBERID_NIL, nullptr, nullptr, nullptr, &help_file);
  if (hr != platform::S_OK)
    throw Exception(
        FmtSetupMessage(msgErrorFunctionFailed, {"ITypeLib::GetDocumentation", HResultText(hr)}));
  const std::string help_dir =
      help_file.empty() ? "" : RemoveBackslashUnlessRoot(PathExtractPath(help_file));
  hr = platform::RegisterTypeLib(lib, full.c_str(), help_dir.empty() ? nullptr : help_dir.c_str());
  if (hr != platform::S_OK)
    throw Exception(FmtSetupMessage(msgErrorFunctionFailed, {"RegisterTypeLib", HResultText(hr)}));
}

void RegisterFiles(TInstallRun& run) {
  if (run.RegisterFilesList.empty()) return;
  if (!NeedsRestart) {
    for (const TRegisterFilesListRec& r : run.RegisterFilesList) {
      if (r.TypeLib)
        RegisterTypeLibraryFile(r.Filename, r.NoErrorMessages);
      else
        RegisterServer(r.Filename, r.NoErrorMessages);
    }
    return;
  }
  if (run.RegSvrExeFilename.empty()) throw Exception(FmtSetupMessage1(msgErrorInternal, "R100"));
  WriteRegistrationList(run, ChangeExt(run.RegSvrExeFilename, ".lst"));
  WriteRunOnceValue(run);
}

}  // namespace setup
