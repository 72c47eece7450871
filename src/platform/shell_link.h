// The shell link object of the simulated machine (CLSID_ShellLink): what
// IShellLinkA and IPersistFile do on Windows 95 and NT 4.0.
//
// Save writes a Shell Link (.lnk) file in Microsoft's published binary format,
// readable by independent tools (lnkinfo): the header with the target's
// attributes, times and size, the show command and icon index; the target as
// an ID list (My Computer, the drive, one item per path component) and as link
// info (volume and local path); then the description, relative path, working
// directory, arguments and icon location as UTF-16 strings. The file goes
// through the machine's file calls, so their errors (a read-only drive, a full
// disk, an injected fault) come back as HRESULT_FROM_WIN32 of the code.
//
// An MS-DOS program as target (a name ending in ".com", ".bat" or ".pif", or an
// "MZ" file without a Windows header) gets what the shell makes for it: a
// program-information file beside the link's name with the extension ".pif"
// (at least 369 bytes: the basic section, close-on-exit set, and the
// extension sections), and no ".lnk" file.
#pragma once

#include <string>

#include "platform/com.h"
#include "platform/files.h"

namespace platform {

extern const CLSID CLSID_ShellLink;
extern const IID IID_IShellLinkA;
extern const IID IID_IPersistFile;

constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWMINNOACTIVE = 7;

class IShellLinkA : public IUnknown {
 public:
  // The target path (empty when none was set). `pfd` may be null; it gets the
  // target's find data when the target exists. `fFlags` is accepted.
  virtual HRESULT GetPath(char* pszFile, int cch, WIN32_FIND_DATAA* pfd, DWORD fFlags) = 0;
  virtual HRESULT GetDescription(char* pszName, int cch) = 0;
  virtual HRESULT SetDescription(const char* pszName) = 0;
  virtual HRESULT GetWorkingDirectory(char* pszDir, int cch) = 0;
  virtual HRESULT SetWorkingDirectory(const char* pszDir) = 0;
  virtual HRESULT GetArguments(char* pszArgs, int cch) = 0;
  virtual HRESULT SetArguments(const char* pszArgs) = 0;
  virtual HRESULT GetHotkey(WORD* pwHotkey) = 0;
  virtual HRESULT SetHotkey(WORD wHotkey) = 0;
  virtual HRESULT GetShowCmd(int* piShowCmd) = 0;
  virtual HRESULT SetShowCmd(int iShowCmd) = 0;
  virtual HRESULT GetIconLocation(char* pszIconPath, int cch, int* piIcon) = 0;
  virtual HRESULT SetIconLocation(const char* pszIconPath, int iIcon) = 0;
  // A relative path is made full against the current directory; E_INVALIDARG
  // for a path the machine cannot translate (a UNC path, a bad drive).
  virtual HRESULT SetPath(const char* pszFile) = 0;

 protected:
  ~IShellLinkA() = default;
};

class IPersistFile : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* pClassID) = 0;
  // S_OK when changed since the last save or load, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  // Writes the link to `pszFileName`, or with null to the remembered name
  // (E_INVALIDARG when there is none). `fRemember` makes the name the current
  // file. No target set: E_FAIL, nothing written.
  virtual HRESULT Save(const OLECHAR* pszFileName, BOOL fRemember) = 0;
  virtual HRESULT SaveCompleted(const OLECHAR* pszFileName) = 0;
  // The current file as a new string the caller owns (null: S_FALSE).
  virtual HRESULT GetCurFile(std::u16string* ppszFileName) = 0;

 protected:
  ~IPersistFile() = default;
};

// --- for CoCreateInstance and the tests ---

// A new shell link object with one reference, as IUnknown.
IUnknown* CreateShellLinkObject();

// True when the shell treats `path` (a Windows path) as an MS-DOS program.
bool IsMsDosProgram(const std::string& path);

// The program-information file the shell writes for an MS-DOS target:
// window title, program, working directory, parameters, close-on-exit set.
std::string BuildPifFile(const std::string& title, const std::string& program,
                         const std::string& working_dir, const std::string& parameters);

}  // namespace platform
