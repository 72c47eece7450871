// The setup-data writer and kovo-mksetup: what it writes is accepted by an
// independent reader, is the same for the same manifest, and manifest errors
// name their key and line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "manifest.h"
#include "manifest_error.h"
#include "setup_writer.h"
#include "startup/messages.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path Source = KOVO_SOURCE_DIR;
// Built from Source, which must stay above it: constants at namespace scope are initialized in the
// order they stand in the file.
const fs::path FullManifest = Source / "tests" / "startup" / "setup_data_full.json";

// A file that cannot be opened reads as an empty string and reports nothing, so callers that need
// the file must check for it.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream closes at the end of the statement, so the next line can already read the file.
void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Runs a command, returns its exit status and standard output.
int Shell(const std::string& command, std::string* out = nullptr) {
  // Only standard output comes through the pipe; a caller that wants the error messages adds 2>&1
  // to its command. Returns -1 when the command could not be started at all.
  FILE* f = popen(command.c_str(), "r");
  if (!f) return -1;
  char buf[4096];
  std::string text;
  while (std::size_t n = fread(buf, 1, sizeof buf, f)) text.append(buf, n);
  // The output has been read to its end by now. Waiting first could hang, because a command that
  // fills the pipe stops until someone reads it.
  const int status = pclose(f);
  if (out) *out = text;
  return WEXITSTATUS(status);
}

// Computes the checksum with zlib, so that the password test compares the product's number with
// one worked out separately.
std::uint32_t Crc32(const std::string& s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Gives two lower-case digits a byte, the form in which the reader script reports file data; 0x1A
// becomes "1a".
std::string Hex(const std::string& bytes) {
  std::string out;
  // Must be unsigned: as a signed char, a byte from 0x80 up would be negative and c >> 4 would
  // index before the table.
  for (unsigned char c : bytes) {
    static const char digits[] = "0123456789abcdef";
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Runs the Python reader on the folder and parses the JSON it prints. A failing reader is noted by
// EXPECT, but parsing goes on; output that is no JSON then throws, which GoogleTest also reports
// as a failure. The paths stand in single quotes and so must not contain one.
json ReadIndependently(const fs::path& folder) {
  std::string out;
  const std::string reader = (Source / "tests" / "startup" / "setup_data_reader.py").string();
  EXPECT_EQ(Shell("python3 '" + reader + "' '" + folder.string() + "'", &out), 0);
  return json::parse(out);
}

TEST(MkSetup, IndependentReaderAcceptsWhatTheWriterMakes) {
  const fs::path dir = kovo_test::MakeTempDir("mksetup_full");
  mksetup::TSetupProject p = mksetup::LoadManifest(FullManifest);
  mksetup::WriteSetupFolder(p, dir, {});
  const json got = ReadIndependently(dir / "DISK1");
  const json manifest = json::parse(ReadFile(FullManifest));

  // Every string field of the manifest arrives under its own name.
  const std::pair<const char*, const char*> sections[] = {{"Types", "Type"},
                                                          {"Components", "Component"},
                                                          {"Tasks", "Task"},
                                                          {"Dirs", "Dir"},
                                                          {"Files", "File"},
                                                          {"Icons", "Icon"},
                                                          {"Ini", "Ini"},
                                                          {"Registry", "Registry"},
                                                          {"InstallDelete", "InstallDelete"},
                                                          {"UninstallDelete", "UninstallDelete"},
                                                          {"Run", "Run"},
                                                          {"UninstallRun", "UninstallRun"}};
  // The first name is the manifest's section, the second the name under which the reader lists the
  // same entries.
  for (auto [section, kind] : sections) {
    // Stops the test when the counts differ, since the loops below use the manifest's index on the
    // reader's list as well.
    ASSERT_EQ(got[kind].size(), manifest[section].size()) << kind;
    for (std::size_t i = 0; i < manifest[section].size(); ++i)
      for (auto& [key, value] : manifest[section][i].items())
        if (value.is_string() && got[kind][i].contains(key) && got[kind][i][key].is_string()) {
          // Reached only when both sides hold text. A field written as a word but stored as a
          // number, such as RootKey, is passed over here and checked by its number further down.
          EXPECT_EQ(got[kind][i][key], value) << kind << "[" << i << "]." << key;
        }
  }
  for (auto& [key, value] : manifest["Setup"].items()) {
    if (!value.is_string()) continue;
    // The Setup section feeds two records: its texts may arrive in Header or in Fonts. A key found
    // in neither is passed over, so this loop does not prove that every key arrived.
    if (got["Header"].contains(key) && got["Header"][key].is_string()) {
      EXPECT_EQ(got["Header"][key], value) << key;
    }
    if (got["Fonts"].contains(key)) {
      EXPECT_EQ(got["Fonts"][key], value) << key;
    }
  }
  const json& h = got["Header"];
  EXPECT_EQ(h["CompiledCode"], "begin end.");
  EXPECT_EQ(h["PasswordCRC"], 0x5CA2E8E5u) << "the standard CRC-32 of \"secret\"";
  EXPECT_EQ(h["BackColor"], 0x302010);
  EXPECT_EQ(h["WizardSmallImageBackColor"], -2147483633);
  // The version is packed with the major number in the top byte, the minor in the next and the
  // build in the low word: 4, 0 and 1381.
  EXPECT_EQ(h["MinVersion"]["NTVersion"], 0x04000000 | 1381);
  EXPECT_EQ(h["MinVersion"]["NTServicePack"], 0x0300);
  EXPECT_EQ(h["OnlyBelowVersion"]["NTServicePack"], 0x0102);
  // The set has one bit for each byte value, and the reader prints it as hex with two digits a
  // byte. Values 128 to 135 share byte 16, whose digits start at 32. 129 and 130 are bits 1 and 2
  // of it: 2 + 4 = 06.
  EXPECT_EQ(h["LeadBytes"].get<std::string>().substr(32, 2), "06");  // bytes 129 and 130
  // Each option is one bit of a 32-bit mask. The constants are unsigned because bit 31 does not
  // fit a signed int.
  EXPECT_EQ(h["Options"], (1u << 1) | (1u << 14) | (1u << 31) | (1u << 8));
  EXPECT_EQ(h["InstallMode"], 1);
  EXPECT_EQ(h["FileEntryCount"], 4);
  // Four file entries need only two locations: entry 2 refers to location 0, and entry 3 holds -1
  // in place of an index, as checked below.
  EXPECT_EQ(h["FileLocationEntryCount"], 2);
  EXPECT_EQ(got["Fonts"]["TitleFontSize"], -30);
  // For the image the reader reports a length, not the bytes, so only the size is compared.
  EXPECT_EQ(got["WizardImage"], fs::file_size(Source / "tests/startup/setup_data_payload/big.bmp"));
  // These are the numbers Windows gives to HKEY_CURRENT_USER and, on the next line,
  // HKEY_LOCAL_MACHINE.
  EXPECT_EQ(got["Registry"][0]["RootKey"], 0x80000001u);
  EXPECT_EQ(got["Registry"][1]["RootKey"], 0x80000002u);
  EXPECT_EQ(got["Registry"][0]["Options"], (1 << 9) | (1 << 2));
  EXPECT_EQ(got["File"][0]["Options"], (1 << 6) | (1 << 14));
  EXPECT_EQ(got["File"][2]["LocationEntry"], 0);
  EXPECT_EQ(got["File"][3]["LocationEntry"], -1);
  EXPECT_EQ(got["Run"][0]["Wait"], 2);
  // Packed like the NT version above: 4 in the top byte and 0x5A, which is 90, in the next, so
  // version 4.90 with no build number.
  EXPECT_EQ(got["Type"][0]["OnlyBelowVersion"]["WinVersion"], 0x045A0000);

  // The files' bytes, spread over slices of at most 3000 bytes, two per disk.
  const json& locs = got["FileLocation"];
  EXPECT_EQ(locs[0]["Data"], Hex(ReadFile(Source / "tests/startup/setup_data_payload/one.txt")));
  EXPECT_EQ(locs[1]["Data"], Hex(ReadFile(Source / "tests/startup/setup_data_payload/two.bin")));
  // Makes sure that the second file really crosses from one slice to another; otherwise its data
  // above would prove nothing about joining slices.
  EXPECT_GT(locs[1]["LastSlice"], locs[1]["FirstSlice"]);
  EXPECT_EQ(locs[0]["Flags"], 1);
  EXPECT_EQ(locs[0]["FileVersionMS"], 0x00010002);
  EXPECT_EQ(locs[0]["FileVersionLS"], 0x00030004);
  // Slices count from 1, and with two per disk slice n lies on disk (n + 1) / 2 in whole numbers:
  // 1 and 2 on DISK1, 3 and 4 on DISK2.
  for (int n = 1; n <= locs[1]["LastSlice"].get<int>(); ++n) {
    const fs::path slice =
        dir / ("DISK" + std::to_string((n + 1) / 2)) / mksetup::SliceFileName("FULL", n);
    // An ASSERT, because file_size below would throw for a missing file instead of naming the
    // slice.
    ASSERT_TRUE(fs::exists(slice)) << slice;
    EXPECT_LE(fs::file_size(slice), 3000u);
  }
  EXPECT_EQ(got["Messages"][setup::msgButtonNext],
            mksetup::DefaultMessages()[setup::msgButtonNext]);
}

// kovo-mksetup copied beside a stand-in Setup program, as a build lays them out.
fs::path ToolFolder() {
  // Each call makes its own folder, so a test can run the tool without touching the build's files.
  // The tool needs the Setup program beside it; CommandFailsWithoutSetupBesideIt shows what
  // happens when it is missing.
  const fs::path dir = kovo_test::MakeTempDir("mksetup_bin");
  fs::copy_file(kovo_test::ProgramPath("kovo-mksetup"), dir / "kovo-mksetup");
  WriteText(dir / "Setup", "#!/bin/sh\n");
  fs::permissions(dir / "Setup", fs::perms::owner_all);
  WriteText(dir / "kovo-uninstall", "#!/bin/sh\n");
  return dir;
}

// Maps each regular file's path, relative to the folder, to its bytes. Two outputs are then equal
// exactly when they have the same files with the same contents, wherever they lie. Empty folders
// and file times do not count.
std::map<std::string, std::string> FolderContents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadFile(e.path());
  return files;
}

TEST(MkSetup, CommandWritesTheSameBytesForTheSameManifest) {
  const fs::path tools = ToolFolder();
  const fs::path a = kovo_test::MakeTempDir("mksetup_a"), b = kovo_test::MakeTempDir("mksetup_b");
  const std::string cmd =
      "'" + (tools / "kovo-mksetup").string() + "' '" + FullManifest.string() + "' -o ";
  ASSERT_EQ(Shell(cmd + "'" + a.string() + "'"), 0);
  ASSERT_EQ(Shell(cmd + "'" + b.string() + "'"), 0);
  // Keeps the contents of the first run in memory, since the same folder is written again below
  // and compared with them.
  const auto fa = FolderContents(a);
  EXPECT_EQ(fa, FolderContents(b));
  EXPECT_TRUE(fa.count("DISK1/Setup"));
  EXPECT_TRUE(fa.count("DISK1/SETUP.0"));
  EXPECT_TRUE(fa.count("DISK2/FULL-3.bin"));
  // Writing again over an older output leaves no stale slices behind.
  WriteText(a / "DISK2" / "FULL-9.bin", "stale");
  // FULL-9.bin follows the naming of the tool's own slices but has a number this manifest does not
  // reach, so a plain overwrite would leave it lying there.
  ASSERT_EQ(Shell(cmd + "'" + a.string() + "'"), 0);
  EXPECT_EQ(FolderContents(a), fa);
}

// With --loader everything goes into one file, and the tool prints where its parts start. The test
// follows those numbers into the file and looks for the mark that each of the last two parts
// begins with.
TEST(MkSetup, LoaderFilePrintsTheHandOffParameters) {
  const fs::path tools = ToolFolder();
  const fs::path dir = kovo_test::MakeTempDir("mksetup_loader");
  std::string out;
  ASSERT_EQ(Shell("'" + (tools / "kovo-mksetup").string() + "' '" + FullManifest.string() +
                      "' --loader '" + (dir / "setup.exe").string() + "'",
                  &out),
            0);
  std::smatch m;
  // The whole output must match, so an extra line fails too. The groups are the file's path and
  // three offsets, of the messages, the setup data and the file data, in this order.
  ASSERT_TRUE(std::regex_match(out, m, std::regex("/SL3 0 \"([^\"]+)\" (\\d+) (\\d+) (\\d+)\n")))
      << out;
  EXPECT_EQ(fs::path(m[1].str()), dir / "setup.exe");
  const std::string file = ReadFile(dir / "setup.exe");
  const std::size_t msg = std::stoul(m[2]), data = std::stoul(m[3]), files = std::stoul(m[4]);
  EXPECT_LT(msg, data);
  EXPECT_LT(data, files);
  EXPECT_EQ(file.compare(data, 10, "Kovo Setup"), 0);
  // The first stream stands at offset 0 of the file data.
  EXPECT_EQ(file.compare(files, 4, "zlb\x1A"), 0);
  // In this form no separate Setup program may be left beside the file.
  EXPECT_FALSE(fs::exists(dir / "Setup"));
}

TEST(MkSetup, CommandFailsWithoutSetupBesideIt) {
  const fs::path dir = kovo_test::MakeTempDir("mksetup_alone");
  fs::copy_file(kovo_test::ProgramPath("kovo-mksetup"), dir / "kovo-mksetup");
  std::string out;
  // The tool is copied alone, without the Setup file that ToolFolder adds. 2>&1 is needed because
  // the message goes to standard error, which Shell does not collect.
  EXPECT_EQ(Shell("'" + (dir / "kovo-mksetup").string() + "' '" + FullManifest.string() + "' -o '" +
                      (dir / "out").string() + "' 2>&1",
                  &out),
            1);
  EXPECT_NE(out.find("Setup program is missing"), std::string::npos) << out;
}

TEST(MkSetup, AnUninstallableSetupShipsTheUninstallerOnce) {
  mksetup::TSetupProject p = mksetup::DefaultProject();
  ASSERT_TRUE(mksetup::AddUninstaller(p, "program"));
  // The second call must change nothing: the checks below still find one entry, holding "program"
  // and not "again".
  EXPECT_FALSE(mksetup::AddUninstaller(p, "again"));
  ASSERT_EQ(p.Entries[setup::seFile].size(), 1u);
  const auto& e = static_cast<const setup::TFileEntryRec&>(*p.Entries[setup::seFile][0]);
  EXPECT_EQ(e.FileType, setup::ftUninstExe);
  // LocationEntry is an index into the project's Files, so this follows the entry to the bytes
  // that will be shipped. The at() turns a wrong index, even -1, into an exception.
  EXPECT_EQ(p.Files.at(static_cast<std::size_t>(e.LocationEntry)).Data, "program");

  mksetup::TSetupProject plain = mksetup::DefaultProject();
  // The default project has this option set, as the first half shows; without it there is nothing
  // to uninstall and no uninstaller is added.
  plain.Header.Options.Exclude(setup::shUninstallable);
  EXPECT_FALSE(mksetup::AddUninstaller(plain, "program"));
}

TEST(MkSetup, SlicesOfAnEarlierRunGoOthersStay) {
  const fs::path dir = kovo_test::MakeTempDir("mksetup_slices");
  // A slice is the base name, a hyphen, digits and .bin, whatever the case of the letters, so both
  // of these must go. The default project's base name is SETUP.
  const std::vector<std::string> stale = {"SETUP-7.bin", "setup-12.BIN"};
  // Each name misses the pattern in one way: no number after the hyphen, another base name,
  // something behind .bin, no dot, or no hyphen. Deleting any of them would destroy a file that
  // the tool did not write.
  const std::vector<std::string> kept = {"SETUP-x.bin",     "SETUP-.bin", "OTHER-1.bin",
                                         "SETUP-1.bin.bak", "SETUP-1bin", "SETUP.bin"};
  for (const auto& names : {stale, kept})
    for (const std::string& name : names) std::ofstream(dir / name) << "old";
  mksetup::TSetupProject p = mksetup::DefaultProject();
  // The old files lie in the output folder itself, not in a DISK folder, so the cleaning must
  // cover that place too.
  mksetup::WriteSetupFolder(p, dir, {});
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

TEST(MkSetup, ManifestErrorsNameTheKeyAndLine) {
  const fs::path dir = kovo_test::MakeTempDir("mksetup_errors");
  // These three files serve the table below: a.txt is a readable source that is no bitmap,
  // messages.json names one message only, and pipe would block a reader that opened it.
  WriteText(dir / "a.txt", "a");
  WriteText(dir / "messages.json", "{\"msgButtonOK\": \"OK\"}");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // 100000 open brackets would use up the stack of a parser that calls itself for each level, so
  // the limit must take effect while reading and not afterwards.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* name;
    std::string manifest;
    // The expected text starts with the line number, counted by the \n in the manifest. In
    // unknown_field three of them come before "Destname", so the error must say 4, the line of the
    // key itself and not of the entry it belongs to.
    std::string error;  // after "m.json:"
  } cases[] = {
      {"unknown_top", "{\"Setup\": {\"AppName\": \"A\"},\n \"Extra\": 1}",
       "2: unknown key \"Extra\""},
      {"unknown_field",
       "{\"Setup\": {\"AppName\": \"A\"},\n\"Files\": [\n {\"DestName\": \"x\",\n  \"Destname\": "
       "\"y\"}]}",
       "4: Files[0]: unknown key \"Destname\""},
      {"bad_enum",
       "{\"Setup\": {\"AppName\": \"A\"}, \"Files\": [\n{\"CopyMode\": \"cmSometimes\"}]}",
       "2: Files[0].CopyMode: unknown value \"cmSometimes\""},
      {"bad_option",
       "{\"Setup\": {\"AppName\": \"A\",\n\"Options\": [\"shUninstallable\",\n \"shFast\"]}}",
       "3: Setup.Options[1]: unknown value \"shFast\""},
      {"bad_colour", "{\"Setup\": {\"AppName\": \"A\", \"BackColor\": \"#12345\"}}",
       "1: Setup.BackColor: expected a colour"},
      {"bad_version", "{\"Setup\": {\"AppName\": \"A\",\n\"MinVersion\": {\"NT\": \"4.x\"}}}",
       "2: Setup.MinVersion.NT: bad version \"4.x\""},
      {"version_key", "{\"Setup\": {\"AppName\": \"A\",\n\"MinVersion\": {\"Win95\": \"4.0\"}}}",
       "2: Setup.MinVersion: unknown key \"Win95\""},
      {"bad_root", "{\"Setup\": {\"AppName\": \"A\"}, \"Registry\": [\n{\"RootKey\": \"HKXX\"}]}",
       "2: Registry[0].RootKey: expected HKCR"},
      {"wrong_type", "{\"Setup\": {\"AppName\": 5}}", "1: Setup.AppName: expected a string"},
      {"out_of_range",
       "{\"Setup\": {\"AppName\": \"A\"},\n\"Icons\": [{\"IconIndex\": 4294967296}]}",
       "2: Icons[0].IconIndex: integer out of range"},
      {"duplicate", "{\"Setup\": {\"AppName\": \"A\",\n\"AppName\": \"B\"}}",
       "2: key \"AppName\" given twice"},
      {"syntax", "{\"Setup\": {\"AppName\": \"A\",\n\n  ]}", "3: JSON syntax error"},
      {"missing_source",
       "{\"Setup\": {\"AppName\": \"A\"},\n\"Files\": [{\"Source\": \"nothere.txt\"}]}",
       "2: Files[0].Source: cannot read file"},
      {"location_and_source",
       "{\"Setup\": {\"AppName\": \"A\"},\n\"Files\": [{\"Source\": \"a.txt\",\n\"LocationEntry\": "
       "3}]}",
       "3: Files[0].LocationEntry: is set from Source"},
      {"slices_per_disk_alone", "{\"Setup\": {\"AppName\": \"A\"},\n\"SlicesPerDisk\": 2}",
       "2: SlicesPerDisk: needs DiskSliceSize"},
      {"compression", "{\"Setup\": {\"AppName\": \"A\"},\n\"Compression\": \"best\"}",
       "2: Compression: expected a zlib level"},
      {"no_setup", "{\"Files\": []}", "1: the Setup section is required"},
      {"not_bmp", "{\"Setup\": {\"AppName\": \"A\",\n\"WizardImage\": \"a.txt\"}}",
       "2: Setup.WizardImage: \"a.txt\" is not a Windows bitmap"},
      // The slices are written as BaseFilename-N.bin into the output folder.
      {"base_parent", "{\"Setup\": {\"AppName\": \"A\",\n\"BaseFilename\": \"../../x/pwned\"}}",
       "2: Setup.BaseFilename: must be a plain file name"},
      {"base_absolute", "{\"Setup\": {\"AppName\": \"A\",\n\"BaseFilename\": \"/tmp/x\"}}",
       "2: Setup.BaseFilename: must be a plain file name"},
      {"base_backslash", "{\"Setup\": {\"AppName\": \"A\",\n\"BaseFilename\": \"a\\\\b\"}}",
       "2: Setup.BaseFilename: must be a plain file name"},
      {"base_drive", "{\"Setup\": {\"AppName\": \"A\",\n\"BaseFilename\": \"C:x\"}}",
       "2: Setup.BaseFilename: must be a plain file name"},
      {"base_dotdot", "{\"Setup\": {\"AppName\": \"A\",\n\"BaseFilename\": \"..\"}}",
       "2: Setup.BaseFilename: must be a plain file name"},
      {"base_empty", "{\"Setup\": {\"AppName\": \"A\",\n\"BaseFilename\": \"\"}}",
       "2: Setup.BaseFilename: must be a plain file name"},
      {"deep_nesting", "{\"Setup\": {\"AppName\": \"A\",\n\"X\": " + deep + "}}",
       "2: JSON nested deeper than 64 levels"},
      {"unmappable", "{\"Setup\": {\"AppName\": \"A\",\n\"AppVerName\": \"A \u4e2d\"}}",
       "2: Setup.AppVerName: the character U+4E2D cannot be written in code page 1252"},
      {"unmappable_entry",
       "{\"Setup\": {\"AppName\": \"A\"}, \"CodePage\": 1251,\n\"Dirs\": [{\"DirName\": "
       "\"{app}\\\\Caf\u00e9\"}]}",
       "2: Dirs[0].DirName: the character U+00E9 cannot be written in code page 1251"},
      {"unknown_code_page", "{\"Setup\": {\"AppName\": \"A\"},\n\"CodePage\": 4242}",
       "2: CodePage: unknown code page 4242"},
      // Files that are not regular files are refused without reading from them.
      {"fifo_source", "{\"Setup\": {\"AppName\": \"A\"},\n\"Files\": [{\"Source\": \"pipe\"}]}",
       "2: Files[0].Source: cannot read file \"" + (dir / "pipe").string() + "\""},
      {"device_source",
       "{\"Setup\": {\"AppName\": \"A\"},\n\"Files\": [{\"Source\": \"/dev/zero\"}]}",
       "2: Files[0].Source: cannot read file \"/dev/zero\""},
      {"device_messages", "{\"Setup\": {\"AppName\": \"A\"},\n\"Messages\": \"/dev/zero\"}",
       "2: Messages: cannot read file \"/dev/zero\""},
      {"fifo_code", "{\"Setup\": {\"AppName\": \"A\",\n\"Code\": {\"File\": \"pipe\"}}}",
       "2: Setup.Code.File: cannot read file \"" + (dir / "pipe").string() + "\""},
      {"folder_source", "{\"Setup\": {\"AppName\": \"A\"},\n\"Files\": [{\"Source\": \".\"}]}",
       "2: Files[0].Source: cannot read file"},
  };
  for (const Case& c : cases) {
    try {
      // The last argument is the folder in which relative names such as a.txt and pipe are looked
      // up; "m.json" serves only as the name in the messages.
      mksetup::ParseManifest(c.manifest, "m.json", dir);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the whole test, so each fault must come out as a TManifestError.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const mksetup::TManifestError& e) {
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // message begins with the expected text. What follows, such as a list of allowed values, is
      // left open.
      EXPECT_EQ(std::string(e.what()).rfind("m.json:" + c.error, 0), 0u)
          << c.name << ": " << e.what();
    }
  }
  // The manifest itself is read only when it is a regular file.
  for (const fs::path& m : {dir / "pipe", fs::path("/dev/zero"), dir}) {
    try {
      mksetup::LoadManifest(m);
      ADD_FAILURE() << m << ": no error";
    } catch (const mksetup::TManifestError& e) {
      // The whole message is compared here, and it has no line number because no line was read.
      EXPECT_EQ(std::string(e.what()), "cannot read manifest " + m.string());
    }
  }
  // A messages file must name every identifier, and only those.
  try {
    mksetup::ParseManifest("{\"Setup\": {\"AppName\": \"A\"},\n\"Messages\": \"messages.json\"}",
                           "m.json", dir);
    ADD_FAILURE() << "incomplete messages accepted";
  } catch (const mksetup::TManifestError& e) {
    // messages.json gives only msgButtonOK, so the error has to name one of the identifiers it
    // lacks.
    EXPECT_NE(std::string(e.what()).find("message msgAboutSetupMenuItem is missing"),
              std::string::npos)
        << e.what();
  }
}

// Manifest texts are UTF-8; the setup holds them in its ANSI code page.
TEST(MkSetup, TextsAreWrittenInTheCodePage) {
  const fs::path dir = kovo_test::MakeTempDir("mksetup_ansi");
  WriteText(dir / "d\xC3\xA9j\xC3\xA0.txt", "bytes");  // a host name in UTF-8 stays one
  const std::string files =
      "\"Files\": [{\"Source\": \"d\u00e9j\u00e0.txt\", \"DestName\": \"{app}\\\\"
      "\u00e9t\u00e9.txt\"}]";
  // No CodePage is given, so the texts are converted to 1252, where é is the single byte E9 and
  // the euro sign is 80.
  mksetup::TSetupProject p = mksetup::ParseManifest(
      "{\"Setup\": {\"AppName\": \"Caf\u00e9 \u20ac\", \"Password\": \"cl\u00e9\"}, " + files + "}",
      "m.json", dir);
  EXPECT_EQ(p.Header.AppName, "Caf\xE9 \x80");
  // DestName is stored in the setup and is converted, while Source in the same entry names a file
  // on the host and is not.
  EXPECT_EQ(static_cast<setup::TFileEntryRec&>(*p.Entries[setup::seFile][0]).DestName,
            "{app}\\\xE9t\xE9.txt");
  // Shows that the accented source name found its file: had it been converted first, there would
  // be no such file to read.
  EXPECT_EQ(p.Files[0].Data, "bytes");
  // The password's CRC is of the text the user types, in the code page.
  EXPECT_EQ(p.Header.PasswordCRC, Crc32("cl\xE9"));
  // The same step with another code page: in 1251 each of the six Cyrillic letters becomes one
  // byte, where UTF-8 uses two.
  mksetup::TSetupProject q = mksetup::ParseManifest(
      "{\"CodePage\": 1251, \"Setup\": {\"AppName\": \"\u041f\u0440\u0438\u0432\u0435\u0442\"}}",
      "m.json", dir);
  EXPECT_EQ(q.Header.AppName, "\xCF\xF0\xE8\xE2\xE5\xF2");
  // Messages files too.
  json messages;
  // Fills in every identifier first, because a messages file that lacks one is rejected, as the
  // test above shows.
  for (int i = 0; i < setup::SetupMessageCount; ++i) messages[setup::SetupMessageNames[i]] = "x";
  messages["msgButtonNext"] = "Suivant \xC3\xA9";
  EXPECT_EQ(mksetup::ParseMessages(messages.dump(), "msg.json")[setup::msgButtonNext],
            "Suivant \xE9");
}

// Guards the built-in texts against a lost or extra placeholder. A message that takes two
// arguments must contain %1 and %2 and none of %3 to %9.
TEST(MkSetup, EnglishMessagesTakeTheirArguments) {
  const auto messages = mksetup::DefaultMessages();
  // Groups the messages by the number of arguments they take. A message that is not listed is not
  // checked, so a new one with arguments has to be added here.
  const std::pair<std::vector<setup::TSetupMessageID>, int> table[] = {
      {{setup::msgNotOnThisPlatform,
        setup::msgOnlyOnThisPlatform,
        setup::msgSetupFileMissing,
        setup::msgSetupAppRunningError,
        setup::msgSetupWindowTitle,
        setup::msgDefaultUninstallIconName,
        setup::msgErrorInternal,
        setup::msgErrorCreatingDir,
        setup::msgErrorTooManyFilesInDir,
        setup::msgDirDoesntExist,
        setup::msgDirExists,
        setup::msgErrorExecutingProgram,
        setup::msgRunEntryExec,
        setup::msgRunEntryShellExec,
        setup::msgSourceDoesntExist,
        setup::msgErrorIniEntry,
        setup::msgComponentSize1,
        setup::msgComponentSize2,
        setup::msgBadDirName32,
        setup::msgBadGroupName,
        setup::msgSelectFolderLabel,
        setup::msgNoUninstallWarning,
        setup::msgErrorDDEExecute,
        setup::msgErrorDDERequest,
        setup::msgErrorRegisterServer,
        setup::msgErrorRegisterTypeLib,
        setup::msgUninstallUnknownEntry},
       1},
      {{setup::msgWinVersionTooLowError, setup::msgWinVersionTooHighError,
        setup::msgErrorFunctionFailed, setup::msgErrorRegOpenKey, setup::msgErrorRegCreateKey,
        setup::msgErrorRegWriteKey, setup::msgDiskSpaceWarning, setup::msgSelectDiskLabel},
       2},
      {{setup::msgErrorFunctionFailedWithMessage, setup::msgFileNotInDir}, 3},
  };
  // Both directions are tested at once: the text contains %n exactly when n is no greater than the
  // count, so a missing placeholder and a surplus one both fail, and the output names the message
  // and the number.
  for (const auto& [ids, count] : table)
    for (setup::TSetupMessageID id : ids)
      for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(messages[id].find("%" + std::to_string(n)) != std::string::npos, n <= count)
            << setup::SetupMessageNames[id] << " %" << n;
}

}  // namespace
