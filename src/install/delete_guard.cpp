/*
 * Decides whether a path or registry key is too broad to delete, and builds the exception that
 * refuses it. Both checks bring the name to one upper-case spelling and compare it by whole
 * components with the protected names, so a target is refused when it equals one or lies above it.
 * They only answer; raising EUnsafeDeleteTarget is left to the caller.
 */
#include "install/delete_guard.h"

#include <algorithm>

#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "startup/exceptions.h"
#include "startup/messages.h"
#include "startup/path_functions.h"
#include "startup/reg_functions.h"
#include "startup/source_stream_file.h"

namespace setup {

namespace {

std::string Normalized(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  const std::string full = platform::GetFullPathName(p);
  return UpperCaseAnsi(RemoveBackslashUnlessRoot(full.empty() ? p : full));
}

// `outer` is `inner` or a folder above it.
bool IsSameOrAbove(const std::string& outer, const std::string& inner) {
  if (outer == inner) return true;
  // The backslash makes the match end at a component: "C:\WIN" becomes "C:\WIN\", which is no
  // prefix of "C:\WINDOWS".
  const std::string prefix = AddBackslash(outer);
  return inner.size() > prefix.size() && inner.compare(0, prefix.size(), prefix) == 0;
}

bool MatchesEveryName(const std::string& name) {
  return !name.empty() && name.find_first_not_of("*?.") == std::string::npos &&
         name.find('*') != std::string::npos;
}

std::string Trimmed(const std::string& subkey) {
  std::string s = subkey;
  while (!s.empty() && s.front() == '\\') s.erase(s.begin());
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return UpperCaseAnsi(s);
}

}  // namespace

bool IsUnsafeDeleteTarget(const std::string& path) {
  if (path.find_first_not_of(" \\/") == std::string::npos) return true;
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  // "C:\WINDOWS\*.*" is judged as the folder it would empty; a narrower pattern stays part of the
  // target.
  if (MatchesEveryName(PathExtractName(p))) p = PathExtractPath(p);
  if (p.empty()) return true;
  const std::string target = Normalized(p);
  // Normalized has dropped the final backslash except from a root, so one that is still there
  // marks a root.
  if (target.empty() || target.back() == ':' || target.back() == '\\') return true;
  if (target == UpperCaseAnsi(PathExtractDrive(target))) return true;  // "\\server\share"
  for (const std::string& dir : {platform::GetWindowsDirectory(), platform::GetSystemDirectory()}) {
    if (!dir.empty() && IsSameOrAbove(target, Normalized(dir))) return true;
  }
  return false;
}

bool IsUnsafeDeleteKey(platform::HKEY root, const std::string& subkey) {
  const std::string key = Trimmed(subkey);
  if (key.empty()) return true;
  static const char* const kShared[] = {
      "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL",
      "SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION",
      "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\SHAREDDLLS",
      "SOFTWARE\\CLASSES\\CLSID",
      "SOFTWARE\\CLASSES\\INTERFACE",
      "SOFTWARE\\CLASSES\\TYPELIB",
      "SYSTEM\\CURRENTCONTROLSET",
  };
  static const char* const kSharedClasses[] = {"CLSID", "INTERFACE", "TYPELIB", "APPID", "*"};
  // Classes live directly under this root, so the top-level rule below would refuse ordinary file
  // types; a short list is used instead.
  if (root == platform::HKEY_CLASSES_ROOT) {
    for (const char* k : kSharedClasses)
      if (IsSameOrAbove(key, k)) return true;
    return false;
  }
  if (key.find('\\') == std::string::npos) return true;
  // "SOFTWARE\MICROSOFT" lies above an entry and is refused; "...\UNINSTALL\MYAPP" lies below one
  // and passes.
  for (const char* k : kShared)
    if (IsSameOrAbove(key, k)) return true;
  return false;
}

namespace {

std::string RefusalText(const std::string& what) {
  return FmtSetupMessage(msgLastErrorMessage, {what, std::to_string(platform::ERROR_ACCESS_DENIED),
                                               SystemErrorText(platform::ERROR_ACCESS_DENIED)});
}

}  // namespace

EUnsafeDeleteTarget::EUnsafeDeleteTarget(const std::string& path)
    : Exception(RefusalText("DelTree(\"" + path + "\")")) {}

EUnsafeDeleteTarget::EUnsafeDeleteTarget(platform::HKEY root, const std::string& subkey)
    : Exception(RefusalText("RegDeleteKey(\"" + RootKeyNameOf(root) + "\\" + subkey + "\")")) {}

}  // namespace setup
