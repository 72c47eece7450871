/*
 * Keeps the profile machine.ini in memory and holds the one machine this process works with. The
 * Machine constructor parses the file, Setting and SettingKeys answer from that copy, and
 * SetSetting changes the copy and writes the whole file out again. CurrentMachine opens the
 * machine on first use, creating it when there is no machine.ini; UseMachine replaces it and
 * resets what other modules remember of the previous one.
 */
#include "platform/machine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "platform/faults.h"
#include "platform/file_internal.h"
#include "platform/machine_init.h"
#include "platform/names.h"

namespace platform {

namespace {

std::string Lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 may have.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Dropping "\r" lets a profile with CRLF line ends parse like any other. For "  a b\r", b is 2 and
// e is 4, so three characters remain: "a b".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// machine.ini in memory: sections and their keys in file order.
struct Machine::Profile {
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  std::vector<Section> sections;

  // The first match wins: a second section of the same name is kept and written back, but lookups
  // do not reach it. The pointer holds only until `sections` grows.
  Section* Find(const std::string& name) {
    for (auto& s : sections)
      if (EqualNoCase(s.name, name)) return &s;
    return nullptr;
  }
};

Machine::Machine(std::filesystem::path root) : root_(std::move(root)), profile_(new Profile) {
  std::ifstream in(root_ / "machine.ini");
  if (!in) throw std::runtime_error("no machine at " + root_.string() + " (machine.ini missing)");
  std::string line;
  Profile::Section* current = nullptr;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[' && t.back() == ']') {
      // "[Drives]" has 8 characters, so 6 are taken from index 1.
      profile_->sections.push_back({t.substr(1, t.size() - 2), {}});
      // Taken anew after each push_back, since growth may move the sections.
      current = &profile_->sections.back();
    } else if (current) {
      // Only the first "=" splits, so a value may contain more of them. Comments, lines without
      // "=" and lines before the first section are not stored, so the next SetSetting writes the
      // file without them.
      size_t eq = t.find('=');
      if (eq == std::string::npos) continue;
      current->entries.push_back({Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))});
    }
  }
}

// The fallback stands for a missing key only; a line "Key=" gives the empty string.
std::string Machine::Setting(const std::string& section, const std::string& key,
                             const std::string& fallback) const {
  if (auto* s = profile_->Find(section))
    for (auto& e : s->entries)
      if (EqualNoCase(e.key, key)) return e.value;
  return fallback;
}

std::vector<std::string> Machine::SettingKeys(const std::string& section) const {
  std::vector<std::string> keys;
  if (auto* s = profile_->Find(section))
    for (auto& e : s->entries) keys.push_back(e.key);
  return keys;
}

void Machine::SetSetting(const std::string& section, const std::string& key,
                         const std::string& value) {
  // The copy in memory changes first, so it holds the new value even when saving throws.
  Profile::Section* s = profile_->Find(section);
  if (!s) {
    profile_->sections.push_back({section, {}});
    s = &profile_->sections.back();
  }
  auto it = std::find_if(s->entries.begin(), s->entries.end(),
                         [&](auto& e) { return EqualNoCase(e.key, key); });
  if (it != s->entries.end())
    it->value = value;
  else
    s->entries.push_back({key, value});
  // Written beside and renamed into place, so a crash never leaves half a profile.
  auto tmp = root_ / "machine.ini.tmp";
  {
    // The inner block closes the stream, so the text has left its buffer before the rename.
    std::ofstream out(tmp, std::ios::trunc);
    for (auto& sec : profile_->sections) {
      out << "[" << sec.name << "]\n";
      for (auto& e : sec.entries) out << e.key << "=" << e.value << "\n";
    }
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::error_code ec;
  std::filesystem::rename(tmp, root_ / "machine.ini", ec);
  if (ec)
    throw std::runtime_error("cannot write " + (root_ / "machine.ini").string() + ": " +
                             ec.message());
}

// A profile without a Family counts as NT.
bool Machine::IsNT() const { return Lower(Setting("Machine", "Family", "NT")) == "nt"; }

namespace {
std::mutex machine_mutex;
// UseMachine destroys the old object, so a reference from CurrentMachine must not be kept across
// that call.
std::unique_ptr<Machine> current_machine;
}  // namespace

std::filesystem::path DefaultMachineRoot() {
  // A variable that is set but empty counts as not set.
  if (const char* dir = std::getenv("KOVO_MACHINE"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "kovo" / "machine";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".local" / "share" / "kovo" / "machine";
}

Machine& CurrentMachine() {
  {
    std::lock_guard<std::mutex> lock(machine_mutex);
    if (current_machine) return *current_machine;
  }
  // Created outside the lock: making a machine writes its registry, which
  // needs this very function (and UseMachine) to answer meanwhile.
  auto root = DefaultMachineRoot();
  std::error_code ec;
  if (!std::filesystem::exists(root / "machine.ini", ec)) CreateStandardMachine(root, {});
  std::lock_guard<std::mutex> lock(machine_mutex);
  // Checked again because another thread, or UseMachine during the creation, may have set a
  // machine meanwhile; that one is kept.
  if (!current_machine) current_machine = std::make_unique<Machine>(root);
  return *current_machine;
}

void UseMachine(const std::filesystem::path& root) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(machine_mutex);
    // Compared before the old machine is replaced. The first machine, or the same root opened
    // again, leaves the source drives alone.
    changed = current_machine && current_machine->root() != root;
    // Throws when `root` has no machine.ini; the old machine then stays and nothing below is
    // reset.
    current_machine = std::make_unique<Machine>(root);
    ResetFaultCounters();
    detail::ResetCurrentDirectories();
    detail::ForgetKnownFolders();
  }
  // Outside the machine's lock: mapping a source folder takes the drives'
  // lock first and then asks for the machine.
  if (changed) detail::ForgetSourceDrives();
}

}  // namespace platform
