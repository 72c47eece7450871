/*
 * Builds a fresh machine in a host folder: a machine.ini profile, the folders of drive C: with
 * WIN.INI and SYSTEM.INI, and the starting registry. FactsFor turns the chosen Windows version
 * into one set of facts, and the later steps work from those facts and the options. The same
 * folder lists feed both the disk and the registry, so a path registered as a shell folder is also
 * created. Order matters: the registry calls act on the current machine, so the new one is made
 * current before them. Failed steps that are noticed end in std::runtime_error.
 */
#include "platform/machine_init.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/machine.h"
#include "platform/progman.h"
#include "platform/registry.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Everything that differs between the four standard Windows versions.
struct WindowsFacts {
  // True for nt4, win2000 and also nt351. Whether there is an Explorer shell is a separate
  // question, answered by HasExplorer.
  bool nt;
  // The build must follow the last dot, because WriteRegistry cuts the string there.
  std::string version;       // major.minor.build
  // Must stay two numbers with a dot between them, since WriteRegistry scans it with "%u.%u".
  std::string service_pack;  // major.minor
  std::string csd_version;   // szCSDVersion
  std::string product_name;
  std::string windir;  // "C:\\WINNT"
  std::string sysdir;
  // Also empty on nt351, so Environment tests the string itself and not the nt flag.
  std::string profile;    // the user's profile folder ("" on the 95 family)
  std::string all_users;  // the common profile folder ("" on the 95 family)
};

// The facts are filled in by position, so a new member of WindowsFacts needs a value at the same
// place in each list. Names are compared exactly: "NT4" matches nothing and throws. On nt4 and
// win2000 the user name becomes the last part of the profile path, as in C:\WINNT\Profiles\User
// for the default user.
WindowsFacts FactsFor(const MachineOptions& o) {
  // Windows NT 3.51: Program Manager is the shell; no profile folders.
  if (o.windows == "nt351")
    return {true,
            "3.51.1057",
            "5.0",
            "Service Pack 5",
            "Microsoft Windows NT",
            "C:\\WINNT35",
            "C:\\WINNT35\\system32",
            "",
            ""};
  if (o.windows == "win95")
    return {
        false, "4.0.950", "0.0", "", "Microsoft Windows 95", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM",
        "",    ""};
  if (o.windows == "win98")
    return {false,         "4.10.1998",           "0.0", "", "Microsoft Windows 98",
            "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "",    ""};
  if (o.windows == "nt4")
    return {true,
            "4.0.1381",
            "6.0",
            "Service Pack 6",
            "Microsoft Windows NT",
            "C:\\WINNT",
            "C:\\WINNT\\system32",
            "C:\\WINNT\\Profiles\\" + o.user,
            "C:\\WINNT\\Profiles\\All Users"};
  if (o.windows == "win2000")
    return {true,
            "5.0.2195",
            "4.0",
            "Service Pack 4",
            "Microsoft Windows 2000",
            "C:\\WINNT",
            "C:\\WINNT\\system32",
            "C:\\Documents and Settings\\" + o.user,
            "C:\\Documents and Settings\\All Users"};
  throw std::runtime_error("unknown Windows version '" + o.windows +
                           "' (use win95, win98, nt4, win2000 or nt351)");
}

// One shell folder with two uses: MakeFolders creates its path on the host, and WriteRegistry
// stores the path under the value name.
struct Folder {
  std::string value;  // the Shell Folders value name
  std::string path;
};

// Windows 95 and NT 4.0 brought the Explorer shell, its folders and Program Files.
bool HasExplorer(const MachineOptions& o) { return o.windows != "nt351"; }

// The user's shell folders, where each version of Windows keeps them.
std::vector<Folder> UserFolders(const MachineOptions& o, const WindowsFacts& f) {
  std::vector<Folder> list;
  // Without this return nt351 would reach the NT branch with an empty profile and get paths such
  // as "\Desktop", which lack the drive that HostOf cuts off.
  if (!HasExplorer(o)) return list;
  if (!f.nt) {
    // On the 95 family the folders hang off the Windows folder, apart from Personal, so the user
    // name plays no part in them.
    const std::string& w = f.windir;
    list = {{"Desktop", w + "\\Desktop"},
            {"Start Menu", w + "\\Start Menu"},
            {"Programs", w + "\\Start Menu\\Programs"},
            {"Startup", w + "\\Start Menu\\Programs\\StartUp"},
            {"SendTo", w + "\\SendTo"},
            {"Fonts", w + "\\Fonts"},
            {"AppData", w + "\\Application Data"},
            {"Local AppData", w + "\\Local Settings\\Application Data"},
            {"Personal", "C:\\My Documents"},
            {"Templates", w + "\\ShellNew"},
            {"Favorites", w + "\\Favorites"},
            {"Recent", w + "\\Recent"},
            {"NetHood", w + "\\NetHood"},
            {"PrintHood", w + "\\PrintHood"}};
  } else {
    const std::string& p = f.profile;
    // Local AppData, Personal and Templates are the entries that depend on this. For the user
    // "User", Personal is C:\WINNT\Profiles\User\Personal on nt4 and C:\Documents and
    // Settings\User\My Documents on win2000.
    const bool w2k = o.windows == "win2000";
    list = {
        {"Desktop", p + "\\Desktop"},
        {"Start Menu", p + "\\Start Menu"},
        {"Programs", p + "\\Start Menu\\Programs"},
        {"Startup", p + "\\Start Menu\\Programs\\Startup"},
        {"SendTo", p + "\\SendTo"},
        {"Fonts", f.windir + "\\Fonts"},
        {"AppData", p + "\\Application Data"},
        {"Local AppData", p + (w2k ? "\\Local Settings\\Application Data" : "\\Local Settings")},
        {"Personal", p + (w2k ? "\\My Documents" : "\\Personal")},
        {"Templates", w2k ? p + "\\Templates" : f.windir + "\\ShellNew"},
        {"Favorites", p + "\\Favorites"},
        {"Recent", p + "\\Recent"},
        {"NetHood", p + "\\NetHood"},
        {"PrintHood", p + "\\PrintHood"}};
  }
  return list;
}

// The common folders: none on the 95 family, the Start Menu ones on NT 4.0,
// more on Windows 2000.
std::vector<Folder> CommonFolders(const MachineOptions& o, const WindowsFacts& f) {
  // Both tests are needed: nt351 belongs to the NT family but has an empty all_users, just like
  // the 95 family.
  if (!f.nt || !HasExplorer(o)) return {};
  const std::string& a = f.all_users;
  std::vector<Folder> list = {{"Common Desktop", a + "\\Desktop"},
                              {"Common Start Menu", a + "\\Start Menu"},
                              {"Common Programs", a + "\\Start Menu\\Programs"},
                              {"Common Startup", a + "\\Start Menu\\Programs\\Startup"}};
  if (o.windows == "win2000") {
    list.push_back({"Common AppData", a + "\\Application Data"});
    list.push_back({"Common Documents", a + "\\Documents"});
    list.push_back({"Common Templates", a + "\\Templates"});
    list.push_back({"Common Favorites", a + "\\Favorites"});
  }
  return list;
}

// Host path of a "C:\..." path of the new machine (only drive C: is made here).
fs::path HostOf(const fs::path& root, const std::string& windows_path) {
  // The path is taken apart and joined again because a backslash does not separate folders on a
  // POSIX host. C:\WINNT\system32 becomes drives/c/WINNT/system32 under root, with the letter case
  // kept as given.
  fs::path host = root / "drives" / "c";
  // The first three characters are dropped unchecked, so the caller must pass a full path with a
  // drive. "C:\" alone leaves an empty rest and gives the drive folder itself; a shorter string
  // makes substr throw std::out_of_range.
  std::string rest = windows_path.substr(3);  // after "C:\"
  for (size_t pos = 0; pos < rest.size();) {
    size_t end = rest.find('\\', pos);
    if (end == std::string::npos) end = rest.size();
    host /= rest.substr(pos, end - pos);
    // Steps over the backslash. After the last part pos is beyond the size, which ends the loop,
    // and a trailing backslash adds no empty part.
    pos = end + 1;
  }
  return host;
}

// Replaces the file with exactly these bytes; binary mode leaves the line ends alone. The folder
// must already exist, since opening a stream creates none.
void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only at that point, as on a full disk, still
  // shows in the stream state tested next.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Every line gets its own CR LF, the last one included, and an empty string makes a blank line.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// An ordered list and not a map, because WriteProfile writes the entries in this order. The
// spelling of the names differs by family, such as COMSPEC on 95 and ComSpec on NT.
std::vector<std::pair<std::string, std::string>> Environment(const MachineOptions& o,
                                                             const WindowsFacts& f) {
  const std::string temp = f.windir + "\\TEMP";
  if (!f.nt)
    return {{"TMP", temp},
            {"TEMP", temp},
            {"PROMPT", "$p$g"},
            {"winbootdir", f.windir},
            {"COMSPEC", f.windir + "\\COMMAND.COM"},
            {"PATH", f.windir + ";" + f.windir + "\\COMMAND"},
            {"windir", f.windir}};
  // HOMEDRIVE already holds the drive, so it is cut off here: C:\WINNT\Profiles\User gives
  // \WINNT\Profiles\User. With no profile folder, on nt351, a fixed path is used.
  const std::string home = f.profile.empty() ? "\\users\\default" : f.profile.substr(2);
  std::vector<std::pair<std::string, std::string>> env = {{"ComSpec", f.sysdir + "\\cmd.exe"},
                                                          {"COMPUTERNAME", o.computer},
                                                          {"HOMEDRIVE", "C:"},
                                                          {"HOMEPATH", home},
                                                          {"NUMBER_OF_PROCESSORS", "1"},
                                                          {"OS", "Windows_NT"},
                                                          {"Path", f.sysdir + ";" + f.windir},
                                                          {"PATHEXT", ".COM;.EXE;.BAT;.CMD"},
                                                          {"PROCESSOR_ARCHITECTURE", "x86"},
                                                          {"SystemDrive", "C:"},
                                                          {"SystemRoot", f.windir},
                                                          {"TEMP", temp},
                                                          {"TMP", temp},
                                                          {"USERDOMAIN", o.computer},
                                                          {"USERNAME", o.user},
                                                          {"windir", f.windir}};
  // Goes in just before the last entry, windir. The list is never empty here, so end() - 1 is
  // valid.
  if (!f.profile.empty()) env.insert(env.end() - 1, {"USERPROFILE", f.profile});
  return env;
}

// Collects machine.ini line by line and joins it with bare line feeds, unlike the INI files that
// MakeFolders writes. An empty fact still gets its line, such as "CSDVersion=" on the 95 family.
void WriteProfile(const fs::path& root, const MachineOptions& o, const WindowsFacts& f) {
  // By the Windows convention the bias is the number of minutes to add to local time to reach UTC,
  // so -60 means one hour ahead of UTC.
  std::vector<std::string> lines = {"[Machine]",
                                    "Family=" + std::string(f.nt ? "NT" : "95"),
                                    "Version=" + f.version,
                                    "ServicePack=" + f.service_pack,
                                    "CSDVersion=" + f.csd_version,
                                    "Computer=" + o.computer,
                                    "User=" + o.user,
                                    "Admin=" + std::string(o.admin ? "yes" : "no"),
                                    "WindowsDir=" + f.windir,
                                    "SystemDir=" + f.sysdir,
                                    "TimeZone=W. Europe Standard Time",
                                    "TimeZoneBias=-60",
                                    "",
                                    "[Environment]"};
  for (auto& [name, value] : Environment(o, f)) lines.push_back(name + "=" + value);
  lines.push_back("");
  lines.push_back("[Drives]");
  lines.push_back("C=fixed,4294967296,2147483648");
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  WriteText(root / "machine.ini", text);
}

void MakeFolders(const fs::path& root, const MachineOptions& o, const WindowsFacts& f) {
  // Repeated entries do no harm: on the 95 family Fonts is listed twice, and Start Menu is a
  // parent of Programs. Creating a folder that exists is no error and missing parents are made on
  // the way, so the order of the list is free.
  std::vector<std::string> dirs = {f.windir, f.sysdir, f.windir + "\\TEMP"};
  if (HasExplorer(o))
    dirs.insert(dirs.end(),
                {f.windir + "\\Fonts", "C:\\Program Files", "C:\\Program Files\\Common Files"});
  if (!f.nt) dirs.push_back(f.windir + "\\COMMAND");
  for (const Folder& d : UserFolders(o, f)) dirs.push_back(d.path);
  for (const Folder& d : CommonFolders(o, f)) dirs.push_back(d.path);
  for (const std::string& d : dirs) {
    std::error_code ec;
    fs::create_directories(HostOf(root, d), ec);
    // The error code decides and not the return value, which is false for an existing folder too.
    if (ec)
      throw std::runtime_error("cannot create " + HostOf(root, d).string() + ": " + ec.message());
  }

  // Comes after the loop because the Windows folder has to exist before a file can be opened in
  // it.
  WriteText(
      HostOf(root, f.windir + "\\WIN.INI"),
      Crlf({"[windows]", "load=", "run=", "NullPort=None", "", "[Desktop]", "Wallpaper=(None)", "",
            "[intl]", "iCountry=1", "", "[fonts]", "", "[Extensions]", "txt=notepad.exe ^.txt"}));
  // The shell named here must agree with the Winlogon Shell value of WriteRegistry; both are
  // chosen by HasExplorer.
  WriteText(HostOf(root, f.windir + "\\SYSTEM.INI"),
            Crlf({"[boot]", HasExplorer(o) ? "shell=Explorer.exe" : "shell=progman.exe", "",
                  "[386Enh]", "", "[drivers]"}));
}

// An open registry key, created when missing and closed with the object. As a temporary it closes
// at the end of its statement, so a bare Key(root, path) just makes sure that the key exists.
// Copying is deleted because two owners would close the same handle twice.
class Key {
 public:
  Key(HKEY root, const std::string& path) {
    LONG rc = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    // After a throw from the constructor the destructor does not run, so a key that failed to open
    // is not closed.
    if (rc != ERROR_SUCCESS)
      throw std::runtime_error("cannot create registry key " + RootKeyName(root) + "\\" + path +
                               " (error " + std::to_string(rc) + ")");
  }
  ~Key() { RegCloseKey(key_); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // The stored size counts the terminating null: "User" takes 5 bytes. An empty name sets the
  // default value of the key, which the .txt association relies on.
  void Set(const std::string& name, const std::string& text, DWORD type = REG_SZ) {
    Check(RegSetValueExA(key_, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1)),
          name);
  }
  // REG_DWORD data has its low byte first, and the shifts give that on any host: 0x600 is stored
  // as 00 06 00 00.
  void SetDword(const std::string& name, DWORD value) {
    BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                     static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    Check(RegSetValueExA(key_, name.c_str(), 0, REG_DWORD, bytes, 4), name);
  }

 private:
  void Check(LONG rc, const std::string& name) {
    if (rc != ERROR_SUCCESS)
      throw std::runtime_error("cannot set registry value " + name + " (error " +
                               std::to_string(rc) + ")");
  }
  HKEY key_ = 0;
};

// Program Manager's keys and the groups a fresh NT 3.51 shows.
void WriteProgramManager(const WindowsFacts& f) {
  const std::string pm = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Program Manager";
  Key(HKEY_CURRENT_USER, "UNICODE Program Groups");
  Key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Program Groups");
  Key(HKEY_CURRENT_USER, pm + "\\UNICODE Groups");
  Key(HKEY_CURRENT_USER, pm + "\\Common Groups");
  Key(HKEY_CURRENT_USER, pm + "\\Settings").Set("SaveSettings", "1");
  const std::string& s = f.sysdir;
  // Program Manager runs the bracketed commands from left to right, and AddItem puts its item into
  // the group created last. The order therefore places File Manager in Main and Notepad in
  // Accessories, while Startup stays empty.
  const std::string commands =
      "[CreateGroup(Main,1)][AddItem(" + s + "\\winfile.exe,File Manager)][AddItem(" + s +
      "\\control.exe,Control Panel)][AddItem(" + s + "\\printman.exe,Print Manager)][AddItem(" + s +
      "\\cmd.exe,Command Prompt)][CreateGroup(Accessories,1)][AddItem(" + s +
      "\\notepad.exe,Notepad)][AddItem(" + s + "\\clock.exe,Clock)][CreateGroup(Startup,0)]";
  if (!ProgramManager().Execute(commands))
    throw std::runtime_error("cannot create the Program Manager groups");
}

void WriteRegistry(const MachineOptions& o, const WindowsFacts& f) {
  // Both objects last for the whole function. They are destroyed in reverse order, so the batch
  // ends before as_system does.
  RegistryAsSystem as_system;
  RegistryBatch batch;
  const std::string cv = "Software\\Microsoft\\Windows\\CurrentVersion";
  {
    Key k(HKEY_LOCAL_MACHINE, cv);
    if (HasExplorer(o)) {
      k.Set("ProgramFilesDir", "C:\\Program Files");
      k.Set("CommonFilesDir", "C:\\Program Files\\Common Files");
    }
    k.Set("SystemRoot", f.windir);
    k.Set("MediaPath", f.windir + "\\Media");
    if (!f.nt) {
      k.Set("ProductName", f.product_name);
      k.Set("Version", o.windows == "win95" ? "Windows 95" : "Windows 98");
      k.Set("VersionNumber", o.windows == "win95" ? "4.00.950" : "4.10.1998");
      k.Set("RegisteredOwner", o.user);
    }
  }
  for (const char* sub : {"\\Run", "\\RunOnce", "\\App Paths", "\\Uninstall", "\\Fonts"})
    Key(HKEY_LOCAL_MACHINE, cv + sub);
  // The class registrations every Windows has, under which COM servers and
  // type libraries register.
  for (const char* sub : {"CLSID", "Interface", "TypeLib"})
    Key(HKEY_LOCAL_MACHINE, std::string("Software\\Classes\\") + sub);
  Key(HKEY_CURRENT_USER, cv + "\\RunOnce");
  Key(HKEY_CURRENT_USER, cv + "\\Run");
  Key(HKEY_USERS, ".DEFAULT\\Software");
  if (f.nt) {
    Key k(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion");
    // Cutting at the last dot splits "3.51.1057" into "3.51" here and the build "1057" below.
    std::string major_minor = f.version.substr(0, f.version.rfind('.'));
    k.Set("CurrentVersion", major_minor);
    k.Set("CurrentBuildNumber", f.version.substr(f.version.rfind('.') + 1));
    k.Set("CSDVersion", f.csd_version);
    k.Set("ProductName", f.product_name);
    k.Set("SystemRoot", f.windir);
    k.Set("RegisteredOwner", o.user);
    k.Set("RegisteredOrganization", "");
    Key(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts");
    // NT 4.0 programs read the service pack from here (major << 8 | minor).
    unsigned sp_major = 0, sp_minor = 0;
    // "6.0" gives 6 and 0, which are stored as 6 << 8 | 0 = 0x600. The zeros set above remain if
    // the text does not scan.
    std::sscanf(f.service_pack.c_str(), "%u.%u", &sp_major, &sp_minor);
    Key(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows")
        .SetDword("CSDVersion", sp_major << 8 | sp_minor);
    Key(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager");
    Key(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon")
        .Set("Shell", HasExplorer(o) ? "Explorer.exe" : "progman.exe");
  }
  Key(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName")
      .Set("ComputerName", o.computer);
  {
    // The key is created even when the list is empty, as on nt351; it then has no values.
    Key k(HKEY_CURRENT_USER, cv + "\\Explorer\\Shell Folders");
    for (const Folder& d : UserFolders(o, f)) k.Set(d.value, d.path);
  }
  {
    Key k(HKEY_LOCAL_MACHINE, cv + "\\Explorer\\Shell Folders");
    for (const Folder& d : CommonFolders(o, f)) k.Set(d.value, d.path);
  }
  // One association, so opening a document has something to find.
  Key(HKEY_CLASSES_ROOT, ".txt").Set("", "txtfile");
  // The lookup goes from the extension to a class name and from there to the open command, so the
  // name stored under .txt must match these keys. The shell puts the path of the document in place
  // of %1.
  Key(HKEY_CLASSES_ROOT, "txtfile").Set("", "Text Document");
  Key(HKEY_CLASSES_ROOT, "txtfile\\shell\\open\\command")
      .Set("", f.windir + "\\NOTEPAD.EXE %1", f.nt ? REG_EXPAND_SZ : REG_SZ);
  if (!HasExplorer(o)) WriteProgramManager(f);
  // Reached only when nothing above threw; a failed key or value leaves the function without a
  // commit.
  batch.Commit();
}

}  // namespace

void CreateStandardMachine(const std::filesystem::path& root, const MachineOptions& options) {
  // Comes first so that an unknown Windows version throws before anything on the disk is touched.
  const WindowsFacts facts = FactsFor(options);
  std::error_code ec;
  if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
    // machine.ini is the mark of a machine. Without it a folder with contents is taken for
    // something else and left as it is.
    if (!fs::exists(root / "machine.ini", ec))
      throw std::runtime_error(root.string() +
                               " is not empty and holds no machine; refusing to replace it");
    // Removes the entries of root but not root itself.
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      fs::remove_all(it->path(), ec);
    if (ec) throw std::runtime_error("cannot empty " + root.string() + ": " + ec.message());
  }
  fs::create_directories(root, ec);
  if (ec) throw std::runtime_error("cannot create " + root.string() + ": " + ec.message());
  // Writing machine.ini before the rest means that a run that fails later leaves a folder the
  // check above accepts, so the command can be repeated on it.
  WriteProfile(root, options, facts);
  MakeFolders(root, options, facts);
  // The registry calls reach the database of the current machine.
  UseMachine(root);
  ResetEnvironment();
  WriteRegistry(options, facts);
}

}  // namespace platform
