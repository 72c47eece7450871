/*
 * Creates the program icons of an installation, as shell link files where new_shell is set and
 * otherwise as Program Manager items made by DDE commands. CreateIcons settles the route once,
 * keeps it with the conversation and the group command strings in one TIconsStep, and hands that
 * to CreateAnIcon for the selected entries and then for the uninstall icon. Both routes first
 * clear or replace what already bears the name, then create the icon and add records to UninstLog
 * for rollback and uninstall. On the DDE route the existing group must be read before the group
 * command is sent, since the answer changes afterwards.
 */
#include "install/icons.h"

#include <cstdio>

#include "install/dde_client.h"
#include "install/install_steps.h"
#include "platform/com.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/shell_link.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/exceptions.h"
#include "startup/globals.h"
#include "startup/install_support.h"
#include "startup/messages.h"
#include "startup/path_functions.h"
#include "startup/platform_checks.h"
#include "startup/reg_functions.h"
#include "startup/setup_data.h"
#include "startup/setup_main.h"
#include "startup/version_checks.h"

namespace setup {

namespace {

constexpr char kGroupPrefix[] = "{group}\\";
// sizeof counts the terminating null as well, so 9 - 1 gives the 8 characters that are compared
// and erased.
constexpr std::size_t kGroupPrefixLength = sizeof kGroupPrefix - 1;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The cast keeps a negative result from being printed as signed: -2147467259 becomes 0x80004005.
// The text takes 10 characters and a null, which fits the buffer.
std::string HResultText(platform::HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%.8X", static_cast<unsigned>(hr));
  return text;
}

// Releases the interfaces of a shell link on every path.
struct TLinkInterfaces {
  // Both start as null, so the destructor releases just what was obtained: nothing after a failed
  // CoCreateInstance, only the link after a failed QueryInterface.
  platform::IShellLinkA* link = nullptr;
  platform::IPersistFile* file = nullptr;
  ~TLinkInterfaces() {
    if (file) file->Release();
    if (link) link->Release();
  }
};

// A file of an earlier installation where a link goes: kept aside until the
// run is committed, so a rollback brings it back.
void ClearPlace(TInstallRun& run, const std::string& path) {
  if (!FileExists(path)) return;
  // An empty result means there is no kept copy, and the file is then deleted in place so that the
  // name is free for the new link.
  if (MoveAsideForRollback(run, path).empty()) platform::DeleteFileA(path.c_str());
}

// CreateShellLink with the result of the save.
platform::HRESULT SaveShellLink(const std::string& Filename, const std::string& Description,
                                const std::string& ShortcutTo, const std::string& Parameters,
                                const std::string& WorkingDir, const std::string& IconFilename,
                                std::int32_t IconIndex, std::int32_t ShowCmd) {
  // Failures leave in two ways: a link object that can't be made or queried throws, while a failed
  // save is returned. NewShellIcon relies on this to report a failed save and still carry on with
  // its remaining steps.
  TLinkInterfaces i;
  platform::HRESULT hr =
      platform::CoCreateInstance(platform::CLSID_ShellLink, nullptr, platform::CLSCTX_INPROC_SERVER,
                                 platform::IID_IShellLinkA, reinterpret_cast<void**>(&i.link));
  if (platform::FAILED(hr))
    throw Exception(FmtSetupMessage(msgErrorFunctionFailed, {"CoCreateInstance", HResultText(hr)}));
  i.link->SetPath(ShortcutTo.c_str());
  i.link->SetArguments(Parameters.c_str());
  // Empty texts are not passed on, so the link object keeps its own defaults, such as the target's
  // own icon.
  if (!WorkingDir.empty()) i.link->SetWorkingDirectory(WorkingDir.c_str());
  if (!IconFilename.empty()) i.link->SetIconLocation(IconFilename.c_str(), IconIndex);
  i.link->SetShowCmd(ShowCmd);
  if (!Description.empty()) i.link->SetDescription(Description.c_str());
  hr = i.link->QueryInterface(platform::IID_IPersistFile, reinterpret_cast<void**>(&i.file));
  if (platform::FAILED(hr))
    throw Exception(
        FmtSetupMessage(msgErrorFunctionFailed, {"IShellLink::QueryInterface", HResultText(hr)}));
  // IPersistFile takes wide file names even when the link object itself is the ANSI one.
  const std::u16string wide = platform::AnsiToWide(Filename);
  return i.file->Save(wide.c_str(), 1);
}

// An item of the group from before the run that this icon replaces comes
// back on rollback, once the run's own item is gone.
void KeepEarlierItem(TIconsStep& step, const std::string& name) {
  // The match is erased once recorded, so a second icon of the same name in this run adds no
  // second restore record. Returning at once also matters because the erase invalidates the
  // iterator.
  for (auto it = step.earlier_items.begin(); it != step.earlier_items.end(); ++it) {
    if (!SameTextAnsi(it->name, name)) continue;
    // The ShowGroup command goes in front of AddItem because Program Manager adds an item to the
    // active group.
    step.run.UninstLog.Add(utRollbackRestoreProgmanItem,
                           {ChosenGroupValue, step.show_group + ProgmanAddItemCommand(*it)}, 0);
    step.earlier_items.erase(it);
    return;
  }
}

// KeepEarlierItem runs before the delete record is added, so a log undone from its end removes the
// new item before the earlier one returns. ReplaceItem deletes an item of that name and keeps its
// position for the next AddItem. CreateGroup is sent again with AddItem because it activates a
// group that already exists, whichever group the user has since selected.
void OldShellIcon(TIconsStep& step, std::string Name, bool in_group, const std::string& Path,
                  const std::string& Parameters, const std::string& WorkingDir,
                  const std::string& IconFilename, std::int32_t IconIndex, std::int32_t ShowCmd,
                  bool NeverUninstall) {
  // Only the group prefix goes; the item lands in the chosen group either way.
  if (in_group) Name.erase(0, kGroupPrefixLength);
  KeepEarlierItem(step, Name);
  TDDE& dde = DDE();
  dde.DdeExecuteCommand(step.conv, "[ReplaceItem(" + Quoted(Name) + ")]", true);
  dde.DdeExecuteCommand(step.conv,
                        step.create_group + AddItemCommand(Name, Path, Parameters, WorkingDir,
                                                           IconFilename, IconIndex, ShowCmd),
                        false);
  if (!NeverUninstall) step.run.UninstLog.Add(utDeleteGroupOrItem, {ChosenGroupValue, Name}, 0);
}

void NewShellIcon(TIconsStep& step, const std::string& IconName, bool in_group,
                  const std::string& Description, const std::string& Path,
                  const std::string& Parameters, const std::string& WorkingDir,
                  const std::string& IconFilename, std::int32_t IconIndex, std::int32_t ShowCmd,
                  bool NeverUninstall, TSetupIconCloseOnExit CloseOnExit) {
  TInstallRun& run = step.run;
  // The group prefix is still in the name here and is resolved with the other constants; in_group
  // only affects how the folder is treated at uninstall.
  const std::string name = ExpandConst(IconName);
  const std::string link = name + ".lnk", pif = name + ".pif";
  // The program group's folder goes at uninstall even when it existed; other
  // folders (the desktop) never do.
  CreateDirs(run, PathExtractPath(link),
             mdNotifyChange | (NeverUninstall || !in_group ? mdNoUninstall : mdAlwaysUninstall));
  // Both names are cleared before saving, because the test after the save takes a lone .pif as one
  // the shell has just made. A leftover of either kind would mislead it.
  ClearPlace(run, link);
  ClearPlace(run, pif);
  const platform::HRESULT saved = SaveShellLink(link, Description, Path, Parameters, WorkingDir,
                                                IconFilename, IconIndex, ShowCmd);
  if (platform::FAILED(saved))
    // The installation goes on without this icon, but the user learns of it.
    ShowExceptionMsg(FmtSetupMessage(msgErrorFunctionFailed,
                                     {"IPersistFile::Save(" + link + ")", HResultText(saved)}));
  else if (CloseOnExit != icNoSetting && !FileExists(link) && FileExists(pif)) {
    // The shell made a program-information file for an MS-DOS program.
    try {
      // icNoSetting is already excluded, so false here stands for an explicit choice and not for a
      // missing one.
      ModifyPifFile(pif, CloseOnExit == icYes);
    } catch (const std::exception&) {
      // The file works as the shell made it; the setting is only a preference.
    }
  }
  platform::SHChangeNotify(platform::SHCNE_CREATE, platform::SHCNF_PATHA, link.c_str(), nullptr);
  const std::string dir = RemoveBackslashUnlessRoot(PathExtractPath(link));
  // The flush makes the call wait until the notification has been handled. The folder is named
  // without its trailing backslash, except for a root such as C:\.
  platform::SHChangeNotify(platform::SHCNE_UPDATEDIR, platform::SHCNF_PATHA | platform::SHCNF_FLUSH,
                           dir.c_str(), nullptr);
  if (!NeverUninstall) {
    // Both names are recorded, since the shell decides which of the two files it writes.
    run.UninstLog.Add(utDeleteFile, {link, ""}, utDeleteFile_CallChangeNotify);
    run.UninstLog.Add(utDeleteFile, {pif}, utDeleteFile_CallChangeNotify);
  }
}

// Runs `make` and shows an error it raises without ending the installation;
// the abort passes on.
template <class F>
void ShowingErrors(F&& make) {
  // An exception ends `make` where it stands. In CreateIcons the entry loop is a single call, so a
  // thrown error skips the remaining entries, while the uninstall icon has its own call and is
  // still tried. EAbort is caught first because handlers are tried in order.
  try {
    make();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    ShowExceptionMsg(e.what());
  }
}

}  // namespace

// For the group Tools this gives [CreateGroup("Tools")], or [CreateGroup("Tools",0)] when
// personal; the 0 asks Windows NT for a personal group instead of a common one.
std::string CreateGroupCommand(const std::string& group, bool personal) {
  return "[CreateGroup(" + Quoted(group) + (personal ? ",0" : "") + ")]";
}

// The 5 shows and activates the group window at its current size and position. A personal group
// Tools gives [ShowGroup("Tools",5,0)].
std::string ShowGroupCommand(const std::string& group, bool personal) {
  return "[ShowGroup(" + Quoted(group) + ",5" + (personal ? ",0" : "") + ")]";
}

// AddItem's arguments go by position, so skipped ones still need their commas: icon file, icon
// index, x, y, working directory, hot key, minimize flag. Without an icon file, the name Pad, the
// directory C:\W and a minimized start give "Pad",,,,,"C:\W",,1 after the command line. Parameters
// stay outside the quotes of the path but inside that first argument.
std::string AddItemCommand(const std::string& Name, const std::string& Path,
                           const std::string& Parameters, const std::string& WorkingDir,
                           const std::string& IconFilename, std::int32_t IconIndex,
                           std::int32_t ShowCmd) {
  std::string command = "[AddItem(" + AddQuotes(Path);
  if (!Parameters.empty()) command += " " + Parameters;
  command += "," + Quoted(Name);
  if (!IconFilename.empty())
    command += "," + Quoted(IconFilename) + "," + std::to_string(IconIndex) + ",,,";
  else
    command += ",,,,,";
  if (!WorkingDir.empty()) command += Quoted(WorkingDir);
  // Program Manager has a flag for a minimized start only, so other show commands add nothing.
  if (ShowCmd == platform::SW_SHOWMINNOACTIVE) command += ",,1";
  return command + ")]";
}

// Reads the default value of the program's App Paths key. A missing key or value gives Path back
// unchanged, so the caller needs no separate failure case.
std::string AppPathsLookup(const std::string& Path) {
  platform::HKEY key = 0;
  const std::string sub = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + Path;
  if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, sub.c_str(), 0,
                              platform::KEY_QUERY_VALUE, &key) != platform::ERROR_SUCCESS)
    return Path;
  std::string value;
  const bool found = RegQueryStringValue(key, "", value);
  platform::RegCloseKey(key);
  return found ? value : Path;
}

// False means only that the save failed; errors in creating or querying the link object still come
// out as exceptions.
bool CreateShellLink(const std::string& Filename, const std::string& Description,
                     const std::string& ShortcutTo, const std::string& Parameters,
                     const std::string& WorkingDir, const std::string& IconFilename,
                     std::int32_t IconIndex, std::int32_t ShowCmd) {
  return platform::SUCCEEDED(SaveShellLink(Filename, Description, ShortcutTo, Parameters,
                                           WorkingDir, IconFilename, IconIndex, ShowCmd));
}

// The prefix test is case-sensitive, and a name shorter than the prefix simply doesn't match.
// Program Manager items take neither the description nor CloseOnExit, so those are dropped on that
// route. Progress advances only when no exception was thrown.
void CreateAnIcon(TIconsStep& step, std::string Name, const std::string& Description,
                  const std::string& Path, const std::string& Parameters,
                  const std::string& WorkingDir, const std::string& IconFilename,
                  std::int32_t IconIndex, std::int32_t ShowCmd, bool NeverUninstall,
                  TSetupIconCloseOnExit CloseOnExit) {
  const bool in_group = Name.compare(0, kGroupPrefixLength, kGroupPrefix) == 0;
  if (step.new_shell)
    NewShellIcon(step, Name, in_group, Description, Path, Parameters, WorkingDir, IconFilename,
                 IconIndex, ShowCmd, NeverUninstall, CloseOnExit);
  else
    OldShellIcon(step, std::move(Name), in_group, Path, Parameters, WorkingDir, IconFilename,
                 IconIndex, ShowCmd, NeverUninstall);
  UpdateProgress(step.run, false, 1000);
}

void CreateIcons(TInstallRun& run) {
  TIconsStep step(run);
  // Set before the conversation guard exists, because the guard's destructor reads it to decide
  // whether there is anything to close.
  step.new_shell = UsingWindows4();
  const auto& options = SetupHeader.Options;
  const bool uninstall_icon = !ChosenNoIcons && options.Has(shUninstallable) &&
                              (options.Has(shAlwaysCreateUninstallIcon) || run.OldShell);

  struct TConversation {
    TIconsStep& step;
    ~TConversation() {
      if (step.new_shell) return;
      // An exception leaving a destructor would end the program, so errors in closing stop here.
      try {
        DDE().Disconnect(step.conv);
        DDE().FreeStringHandle(step.progman);
      } catch (const std::exception&) {
        // No DDE instance: nothing was opened.
      }
    }
  } conversation{step};

  if (!step.new_shell) {
    TDDE& dde = DDE();
    step.progman = dde.CreateStringHandle("PROGMAN");
    step.conv = dde.Connect(step.progman, step.progman);
    // Only Windows NT tells personal groups from common ones, so the option has no effect
    // elsewhere.
    const bool personal = IsNT && options.Has(shAlwaysUsePersonalGroup);
    step.create_group = CreateGroupCommand(ChosenGroupValue, personal);
    step.show_group = ShowGroupCommand(ChosenGroupValue, personal);
    // The group list is taken before CreateGroup and compared with the list after it. If A and B
    // become A, B and C, the group is new and nothing earlier is kept; an unchanged list means the
    // group was there already. An unavailable first list also counts as no earlier group.
    const std::optional<std::string> groups = RequestProgman(step.conv, "Groups");
    std::optional<std::string> earlier = RequestProgman(step.conv, ChosenGroupValue);
    dde.DdeExecuteCommand(step.conv, step.create_group, false);
    dde.DdeExecuteCommand(step.conv, step.show_group, false);
    // A group of that name may exist in the other kind (personal or common)
    // only: the group in use is an earlier one when no group was added.
    if (!groups || RequestProgman(step.conv, "Groups") != groups) earlier.reset();
    if (earlier)
      step.earlier_items = ProgmanGroupItems(*earlier).value_or(std::vector<TProgmanItemInfo>{});
    // Added before the records of the items, so a log undone from its end removes the items first.
    // The keep record follows it, and is thus met before the group's deletion.
    run.UninstLog.Add(utDeleteGroupOrItem, {ChosenGroupValue, ""}, 0);
    if (earlier) run.UninstLog.Add(utRollbackKeepProgmanGroup, {ChosenGroupValue}, 0);
  }

  ShowingErrors([&] {
    for (const auto& e : EntryLists[seIcon]) {
      const auto& icon = static_cast<const TIconEntryRec&>(*e);
      if (!ShouldProcessIconEntry(&ChosenComponents, &ChosenTasks, ChosenNoIcons, icon)) continue;
      std::string path = ExpandConst(icon.Filename);
      // The lookup comes before the existence test, so a bare app.exe is tested, and linked to, at
      // its registered full path.
      if (icon.Options.Has(ioUseAppPaths)) path = AppPathsLookup(path);
      if (icon.Options.Has(ioCreateOnlyIfFileExists) && !FileExists(path)) continue;
      // IconName is passed unexpanded because CreateAnIcon looks for the literal group prefix in
      // it.
      CreateAnIcon(step, icon.IconName, ExpandConst(icon.Comment), path,
                   ExpandConst(icon.Parameters), ExpandConst(icon.WorkingDir),
                   ExpandConst(icon.IconFilename), icon.IconIndex, icon.ShowCmd,
                   icon.Options.Has(ioUninsNeverUninstall), icon.CloseOnExit);
    }
  });

  if (uninstall_icon)
    ShowingErrors([&] {
      const std::string name =
          !SetupHeader.UninstallIconName.empty()
              ? SetupHeader.UninstallIconName
              : FmtSetupMessage1(msgDefaultUninstallIconName, SetupHeader.AppName);
      // The added prefix makes the icon count as a group item, so its folder or item follows the
      // group's uninstall rules.
      CreateAnIcon(step, kGroupPrefix + name, "", run.UninstallExeFilename, "", "", "", 0,
                   platform::SW_SHOWNORMAL, false, icNoSetting);
    });
}

}  // namespace setup
