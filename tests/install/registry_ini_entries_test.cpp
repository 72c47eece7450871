// Registry and INI entries: what each option combination writes and records,
// and that rollback then leaves the machine exactly as before.
#include "install/registry_ini_entries.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "install/delete_guard.h"
#include "install/uninstall_log.h"
#include "install_fixture.h"
#include "platform/regedit4.h"
#include "platform/registry.h"
#include "startup/ini_functions.h"

namespace setup::test {
namespace {

std::vector<std::uint16_t> Types(const TUninstallLog& log) {
  std::vector<std::uint16_t> t;
  for (const auto& r : log.Records) t.push_back(r.Typ);
  return t;
}

// gtest accepts only letters, digits and underscores in these names: "dont create a missing key"
// becomes dont_create_a_missing_key. Two case names must not become equal this way. The cast is
// needed because isalnum is undefined for negative char values.
std::string Name(std::string n) {
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

// Tests on this class call one step function directly and not the whole driver, so the log holds
// just that step's records. Progress has to point to a display before a step runs.
class EntriesTest : public InstallFixture {
 protected:
  EntriesTest() { run_.Progress = &progress_; }
  TInstallRun run_;
  TRecordingProgress progress_;
};

// ---- Registry ----

struct RegCase {
  const char* name;
  // Follows the header K when imported, so its first lines belong to T itself; a further bracketed
  // line starts a subkey. When it is empty nothing is imported and T does not exist.
  const char* before;  // REGEDIT4 lines under HKCU\Software\T ("" = none)
  const char* subkey;
  const char* value_name;
  // A std::string with a given length, since the bytes may include zeros. The dword case passes 78
  // 56 34 12, lowest byte first, and the export shows dword:12345678.
  std::string data;
  TSetupRegistryValueType typ;
  // With rgPreserveStringType the type already in the registry wins: {olddata};b over an
  // expandable "a" stays type 2 and gives 61,3b,62,00, though the entry asks for rtString.
  std::vector<TSetupRegistryOption> options;
  std::vector<std::string> after;  // export of HKCU\Software\T and below, without blank lines
  // In log order, with what rollback needs ahead of the uninstall record it protects. Writing into
  // Software\T\A\B when T is missing logs three utRollbackDeleteRegKey, one per new key, then the
  // value's earlier state, then utRegDeleteValue.
  std::vector<std::uint16_t> records;
  // Both HKEY_PERFORMANCE_DATA cases fail and log the same records; rgNoError is what lowers the
  // box count from 1 to 0.
  std::size_t boxes = 0;
  platform::HKEY root = platform::HKEY_CURRENT_USER;
};

const char* const K = "[HKEY_CURRENT_USER\\Software\\T]";

// The uninstall records do not depend on the entry having written something: with rgDontCreateKey
// and a missing key, the log still gets its three uninstall records and no rollback record, and T
// stays missing. The top-level key case is the opposite: Software is refused with one box and
// nothing is logged.
const RegCase kRegCases[] = {
    {"new value in new keys",
     "",
     "Software\\T\\A\\B",
     "v",
     "x",
     rtString,
     {rgUninsDeleteValue},
     {K, "[HKEY_CURRENT_USER\\Software\\T\\A]", "[HKEY_CURRENT_USER\\Software\\T\\A\\B]",
      "\"v\"=\"x\""},
     {utRollbackDeleteRegKey, utRollbackDeleteRegKey, utRollbackDeleteRegKey,
      utRollbackRestoreRegValue, utRegDeleteValue}},
    {"overwrites a value",
     "\"v\"=\"old\"",
     "Software\\T",
     "v",
     "new",
     rtString,
     {},
     {K, "\"v\"=\"new\""},
     {utRollbackRestoreRegValue}},
    {"olddata keeps the old type",
     "\"v\"=hex(2):61,00",
     "Software\\T",
     "v",
     "{olddata};b",
     rtString,
     {rgPreserveStringType},
     {K, "\"v\"=hex(2):61,3b,62,00"},
     {utRollbackRestoreRegValue}},
    {"olddata of a missing value",
     "\"w\"=\"1\"",
     "Software\\T",
     "v",
     "x{olddata}",
     rtExpandString,
     {rgPreserveStringType},
     {K, "\"w\"=\"1\"", "\"v\"=hex(2):78,00"},
     {utRollbackRestoreRegValue}},
    {"multi string with a break",
     "",
     "Software\\T",
     "v",
     "a{break}b",
     rtMultiString,
     {},
     {K, "\"v\"=hex(7):61,00,62,00,00"},
     {utRollbackDeleteRegKey, utRollbackRestoreRegValue}},
    {"dword",
     "",
     "Software\\T",
     "",
     std::string("\x78\x56\x34\x12", 4),
     rtDWord,
     {rgUninsDeleteEntireKey},
     {K, "@=dword:12345678"},
     {utRollbackDeleteRegKey, utRollbackRestoreRegValue, utRegDeleteEntireKey}},
    {"binary",
     "",
     "Software\\T",
     "b",
     std::string("\x01\x00\xff", 3),
     rtBinary,
     {},
     {K, "\"b\"=hex:01,00,ff"},
     {utRollbackDeleteRegKey, utRollbackRestoreRegValue}},
    {"delete key, then write the value",
     "\"old\"=\"1\"\r\n[HKEY_CURRENT_USER\\Software\\T\\Sub]",
     "Software\\T",
     "v",
     "x",
     rtString,
     {rgDeleteKey},
     {K, "\"v\"=\"x\""},
     {utRollbackRestoreRegKey, utRollbackDeleteRegKey, utRollbackRestoreRegValue}},
    {"delete a value",
     "\"v\"=\"1\"\r\n\"w\"=\"2\"",
     "Software\\T",
     "v",
     "",
     rtNone,
     {rgDeleteValue, rgUninsDeleteValue},
     {K, "\"w\"=\"2\""},
     {utRollbackRestoreRegValue, utRegDeleteValue}},
    {"dont create a missing key",
     "",
     "Software\\T",
     "v",
     "x",
     rtString,
     {rgDontCreateKey, rgUninsDeleteValue, rgUninsClearValue, rgUninsDeleteEntireKeyIfEmpty},
     {},
     {utRegDeleteKeyIfEmpty, utRegDeleteValue, utRegClearValue}},
    {"create value only if missing",
     "\"v\"=\"keep\"",
     "Software\\T",
     "v",
     "x",
     rtString,
     {rgCreateValueIfDoesntExist},
     {K, "\"v\"=\"keep\""},
     {}},
    {"no error",
     "",
     "Any",
     "v",
     "x",
     rtString,
     {rgNoError, rgUninsDeleteValue},
     {},
     {utRollbackDeleteRegKey, utRegDeleteValue},
     0,
     platform::HKEY_PERFORMANCE_DATA},
    {"an error, ignored",
     "",
     "Any",
     "v",
     "x",
     rtString,
     {rgUninsDeleteValue},
     {},
     {utRollbackDeleteRegKey, utRegDeleteValue},
     1,
     platform::HKEY_PERFORMANCE_DATA},
    // Rollback runs the uninstall records too; what they find is kept first.
    {"uninstall options on a key that was there",
     "\"a\"=\"1\"\r\n[HKEY_CURRENT_USER\\Software\\T\\Sub]",
     "Software\\T",
     "v",
     "x",
     rtString,
     {rgUninsDeleteEntireKey, rgUninsDeleteEntireKeyIfEmpty},
     {K, "\"a\"=\"1\"", "\"v\"=\"x\"", "[HKEY_CURRENT_USER\\Software\\T\\Sub]"},
     {utRollbackRestoreRegValue, utRollbackRestoreRegKey, utRegDeleteEntireKey,
      utRegDeleteKeyIfEmpty}},
    {"clear and delete values that were there",
     "\"v\"=\"1\"",
     "Software\\T",
     "v",
     "",
     rtNone,
     {rgUninsDeleteValue, rgUninsClearValue},
     {K, "\"v\"=\"1\""},
     {utRollbackRestoreRegValue, utRegDeleteValue, utRollbackRestoreRegValue, utRegClearValue}},
    {"refuses to delete a top-level key",
     "\"v\"=\"1\"",
     "Software",
     "",
     "",
     rtNone,
     {rgDeleteKey},
     {K, "\"v\"=\"1\""},
     {},
     1},
};

// gtest finds this overload by argument type and prints the case name in failures instead of the
// raw bytes of the struct.
void PrintTo(const RegCase& c, std::ostream* os) { *os << c.name; }

// An export that throws RegEdit4Error gives no lines, which matches the cases whose expected state
// is empty. Carriage returns, blank lines and the REGEDIT4 heading are dropped, so the tables list
// just keys and values.
std::vector<std::string> ExportLines(const std::string& key) {
  std::vector<std::string> lines;
  std::string text;
  try {
    text = platform::ExportRegEdit4(key);
  } catch (const platform::RegEdit4Error&) {
    return lines;
  }
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line != "REGEDIT4") lines.push_back(line);
  }
  return lines;
}

class RegistryEntries : public EntriesTest, public ::testing::WithParamInterface<RegCase> {};

TEST_P(RegistryEntries, WritesRecordsAndRollsBack) {
  const RegCase& c = GetParam();
  auto& e = Add<TRegistryEntryRec>(seRegistry);
  e.RootKey = c.root;
  e.Subkey = c.subkey;
  e.ValueName = c.value_name;
  e.ValueData = c.data;
  e.Typ = c.typ;
  for (auto o : c.options) e.Options.Include(o);
  WriteAndLoad();
  if (*c.before)
    platform::ImportRegEdit4(std::string("REGEDIT4\r\n\r\n") + K + "\r\n" + c.before + "\r\n");
  answers_ = {platform::IDIGNORE};
  const platform::Snapshot before = platform::TakeSnapshot();

  CreateRegistryEntries(run_);

  EXPECT_EQ(ExportLines("HKEY_CURRENT_USER\\Software\\T"), c.after);
  EXPECT_EQ(Types(run_.UninstLog), c.records);
  EXPECT_EQ(boxes_.size(), c.boxes);
  // One entry is worth 1000 units, also when it was skipped, refused or failed and was ignored.
  EXPECT_EQ(run_.ProgressPosition, 1000);
  for (const auto& r : run_.UninstLog.Records)
    EXPECT_EQ(static_cast<std::uint32_t>(r.ExtraData), static_cast<std::uint32_t>(c.root));

  run_.UninstLog.PerformUninstall(false, {});
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryEntries, ::testing::ValuesIn(kRegCases),
                         [](const auto& info) { return Name(info.param.name); });

TEST_F(EntriesTest, AKeyTheUninstallerMustNotDeleteIsRefusedBeforeAnythingIsWritten) {
  for (const char* subkey :
       {"Software", "", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"}) {
    // Each round needs a setup with a single entry: the loaded lists are freed and project_ is
    // emptied, or the entry of an earlier round would be written again and refused first.
    FreeEntryLists();
    project_.Entries[seRegistry].clear();
    auto& e = Add<TRegistryEntryRec>(seRegistry);
    e.RootKey = platform::HKEY_LOCAL_MACHINE;
    e.Subkey = subkey;
    e.ValueName = "v";
    e.ValueData = "x";
    e.Typ = rtString;
    e.Options.Include(rgUninsDeleteEntireKey);
    WriteAndLoad();
    // A fresh run per key, so an empty log shows that this key was refused before the step
    // recorded a change.
    TInstallRun run;
    run.Progress = &progress_;
    EXPECT_THROW(CreateRegistryEntries(run), EUnsafeDeleteTarget) << subkey;
    EXPECT_TRUE(run.UninstLog.Records.empty()) << subkey;
  }
}

// ---- INI ----

struct IniCase {
  const char* name;
  const char* before;  // content of C:\App\t.ini, nullptr = no file
  const char* filename;
  const char* section;
  const char* key;
  TOptionSet<TSetupIniOption> options;
  const char* value_after;  // read back from section/key
  std::vector<std::uint16_t> records;
};

constexpr TOptionSet<TSetupIniOption> Opts(std::initializer_list<TSetupIniOption> list) {
  TOptionSet<TSetupIniOption> s;
  for (auto o : list) s.Include(o);
  return s;
}

// The rollback record depends on whether the file existed: utRollbackDeleteFile when the step
// creates it, utRollbackRestoreFile when it was there, even if an existing key is kept or no key
// is named. Section and key names match without regard to case, so s and k find [S] and K. With an
// empty key, ieUninsDeleteEntry leaves no record and the section option alone does.
const IniCase kIniCases[] = {
    {"creates the file",
     nullptr,
     "C:\\App\\t.ini",
     "S",
     "k",
     Opts({ieHasValue, ieUninsDeleteEntry}),
     "v",
     {utRollbackDeleteFile, utIniDeleteEntry}},
    {"creates the section",
     "[Other]\r\nx=1\r\n",
     "C:\\App\\t.ini",
     "S",
     "k",
     Opts({ieHasValue}),
     "v",
     {utRollbackRestoreFile}},
    {"creates the key",
     "[s]\r\nx=1\r\n",
     "C:\\App\\t.ini",
     "S",
     "k",
     Opts({ieHasValue, ieUninsDeleteSectionIfEmpty}),
     "v",
     {utRollbackRestoreFile, utIniDeleteSection}},
    {"overwrites a quoted value",
     "; c\r\n[S]\r\nK=\"old value\"\r\ny=2\r\n",
     "C:\\App\\t.ini",
     "s",
     "k",
     Opts({ieHasValue}),
     "v",
     {utRollbackRestoreFile}},
    {"keeps an existing key",
     "[S]\r\nk=old\r\n",
     "C:\\App\\t.ini",
     "S",
     "k",
     Opts({ieHasValue, ieCreateKeyIfDoesntExist}),
     "old",
     {utRollbackRestoreFile}},
    {"no key: records only",
     "[S]\r\nk=old\r\n",
     "C:\\App\\t.ini",
     "S",
     "",
     Opts({ieHasValue, ieUninsDeleteEntry, ieUninsDeleteEntireSection}),
     "old",
     {utRollbackRestoreFile, utIniDeleteSection}},
    {"no file name is WIN.INI",
     nullptr,
     "",
     "Kovo Test",
     "k",
     Opts({ieHasValue}),
     "v",
     {utRollbackRestoreFile}},
};

void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class IniEntries : public EntriesTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniEntries, WritesRecordsAndRollsBack) {
  const IniCase& c = GetParam();
  auto& e = Add<TIniEntryRec>(seIni);
  e.Filename = c.filename;
  e.Section = c.section;
  e.Entry = c.key;
  e.Value = "v";
  e.Options = c.options;
  WriteAndLoad();
  // The step does not create the folder of an INI file, as the failed write below shows. Made
  // before the snapshot, the folder is not counted as a change.
  fs::create_directories(Host("C:\\App"));
  if (c.before) Write("C:\\App\\t.ini", c.before);
  const platform::Snapshot before = platform::TakeSnapshot();

  CreateIniEntries(run_);

  // The case without a key reads k, to show that the old value was left alone.
  EXPECT_EQ(GetIniString(c.section, *c.key ? c.key : "k", "", c.filename), c.value_after);
  EXPECT_EQ(Types(run_.UninstLog), c.records);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(run_.ProgressPosition, 1000);

  run_.UninstLog.PerformUninstall(false, {});
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, IniEntries, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return Name(info.param.name); });

TEST_F(EntriesTest, AFailedIniWriteIsOfferedAgainAndIgnored) {
  auto& e = Add<TIniEntryRec>(seIni);
  e.Filename = "C:\\Missing\\t.ini";  // its folder does not exist
  e.Section = "S";
  e.Entry = "k";
  e.Value = "v";
  e.Options.Include(ieHasValue);
  WriteAndLoad();
  // Retry leads to a second failure and so a second box, which Ignore ends without an exception.
  // Both answers are then used up, and the Abort set below answers the next run's box, which ends
  // in EAbort.
  answers_ = {platform::IDRETRY, platform::IDIGNORE};
  CreateIniEntries(run_);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_NE(boxes_[0].text.find("C:\\Missing\\t.ini"), std::string::npos);
  answers_ = {platform::IDABORT};
  EXPECT_THROW(CreateIniEntries(run_), EAbort);
}

}  // namespace
}  // namespace setup::test
