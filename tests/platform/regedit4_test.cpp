/*
 * Checks the conversion between registry and REGEDIT4 text in both directions. Keys and values are
 * set through the registry calls, exported, and compared with literal text or imported into a
 * second machine and exported again. The import tests feed hand-written text and then look into
 * the registry, above all to see that a refused file leaves nothing behind, whether the text is
 * malformed, a key lies too deep or a write fails half-way. One test plants an impossible key
 * chain directly in the SQLite file, since the registry calls would refuse to make it.
 */
#include "platform/regedit4.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/snapshot.h"
#include "temp_machine.h"

namespace {

using namespace platform;

// Closes its handle at the end of the scope. A handle still 0, as after a failed open, is left
// alone.
struct Key {
  HKEY h = 0;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// Returns the handle for convenience, but key keeps ownership: the handle is valid while that Key
// lives. Pass a fresh Key, since a handle already in it would be overwritten and not closed.
HKEY Create(HKEY root, const char* path, Key* key) {
  EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key->h, nullptr),
            ERROR_SUCCESS)
      << path;
  return key->h;
}

// Stores exactly the bytes given and adds no NUL, so a test can build strings without a
// terminator; Sz() adds one for the ordinary case.
void Set(HKEY key, const char* name, DWORD type, const std::string& bytes) {
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS)
      << name;
}

bool KeyExists(HKEY root, const char* path) {
  Key k;
  return RegOpenKeyExA(root, path, 0, KEY_READ, &k.h) == ERROR_SUCCESS;
}

bool ValueExists(HKEY root, const char* path, const char* name) {
  Key k;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &k.h) != ERROR_SUCCESS) return false;
  return RegQueryValueExA(k.h, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Appends a real NUL that counts in size(), as REG_SZ data normally ends with one.
std::string Sz(const std::string& s) { return s + std::string(1, '\0'); }

TEST(RegEdit4, ExportIsTheRegistryEditorsText) {
  kovo_test::TempMachine machine;
  Key app, sub;
  Create(HKEY_LOCAL_MACHINE, "Software\\Kovo", &app);
  Set(app.h, "", REG_SZ, Sz("default"));
  Set(app.h, "Quote", REG_SZ, Sz("say \"hi\" C:\\dir"));
  // Registry DWORDs are stored with the low byte first, so 1f 00 00 00 is exported as
  // dword:0000001f. The explicit length is needed because the literal contains NULs.
  Set(app.h, "Count", REG_DWORD, std::string("\x1f\0\0\0", 4));
  Set(app.h, "Blob", REG_BINARY, std::string("\x01\x02\xff", 3));
  Set(app.h, "Path", REG_EXPAND_SZ, Sz("%a%"));
  // A value without data must still be exported with its type, as hex(0): with nothing after the
  // colon.
  Set(app.h, "Empty", REG_NONE, "");
  Create(app.h, "Sub", &sub);

  EXPECT_EQ(ExportRegEdit4("HKLM\\Software\\Kovo"),
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kovo]\r\n"
            "@=\"default\"\r\n"
            "\"Quote\"=\"say \\\"hi\\\" C:\\\\dir\"\r\n"
            "\"Count\"=dword:0000001f\r\n"
            "\"Blob\"=hex:01,02,ff\r\n"
            "\"Path\"=hex(2):25,61,25,00\r\n"
            "\"Empty\"=hex(0):\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kovo\\Sub]\r\n"
            "\r\n");
  EXPECT_THROW(ExportRegEdit4("HKLM\\Software\\Missing"), RegEdit4Error);
  // The short root names are for this argument: HKLM works here, while the text of a file must
  // spell its roots out.
  EXPECT_THROW(ExportRegEdit4("HKXX\\Software"), RegEdit4Error);
}

// Values whose bytes the plain forms cannot carry must come back unchanged.
TEST(RegEdit4, RoundTripKeepsEveryByte) {
  kovo_test::TempMachine machine;
  {
    Key app, empty, user;
    Create(HKEY_LOCAL_MACHINE, "Software\\Trip", &app);
    Set(app.h, "plain", REG_SZ, Sz("caf\xe9 \\ \""));
    // A quoted string implies one closing NUL. This value has none, and the next ones hold a NUL
    // in the middle, a line break or no bytes at all, so quoting them would change their data or
    // break the line.
    Set(app.h, "no terminator", REG_SZ, "abc");
    Set(app.h, "inner nul", REG_SZ, std::string("a\0b\0", 4));
    Set(app.h, "line break", REG_SZ, Sz("one\r\ntwo"));
    Set(app.h, "empty sz", REG_SZ, "");
    // Two bytes under REG_DWORD do not fit the dword: form, which stands for exactly four.
    Set(app.h, "short dword", REG_DWORD, "\x01\x02");
    Set(app.h, "multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    Set(app.h, "big endian", REG_DWORD_BIG_ENDIAN, "\x12\x34\x56\x78");
    Set(app.h, "qword", REG_QWORD, std::string("\0\1\2\3\4\5\6\7", 8));
    std::string long_blob;
    // 200 bytes, each written as two digits and a comma, come to about 600 characters, far more
    // than one line may hold.
    for (int i = 0; i < 200; ++i) long_blob += static_cast<char>(i);
    Set(app.h, "long blob", REG_BINARY, long_blob);
    Set(app.h, "name with \"quote\" and \\", REG_SZ, Sz("v"));
    Create(app.h, "Empty Key", &empty);
    Key long_name;
    // A key name has to stand on one line, so this one exceeds the width limit and shows why the
    // check below skips key lines.
    Create(app.h, std::string(1500, 'k').c_str(), &long_name);
    Create(HKEY_CURRENT_USER, "Software\\Trip", &user);
    // The unnamed value holds a DWORD with the top bit set, 0x80000000, so neither the default
    // name nor a high value may be taken for something else.
    Set(user.h, "", REG_DWORD, std::string("\0\0\0\x80", 4));
  }
  const std::string all = ExportRegEdit4();
  const std::string before = ExportRegEdit4("HKEY_LOCAL_MACHINE\\Software\\Trip");
  EXPECT_NE(before.find(",\\\r\n  "), std::string::npos) << "long hex lists are continued";
  // Walks the text line by line; end points at the CR, so the measured length leaves out the line
  // ending, and the step of 2 skips it.
  for (size_t start = 0, end; (end = before.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    if (before[start] != '[') {  // key names cannot be wrapped
      EXPECT_LE(end - start, 80u) << before.substr(start, end - start);
    }
  // Keys written through HKEY_CURRENT_USER are exported under the key where they are stored, in
  // HKEY_USERS.
  EXPECT_NE(all.find("[HKEY_USERS\\User\\Software\\Trip]"), std::string::npos);

  // From here on the calls go to this second, empty machine, though the first one still exists.
  kovo_test::TempMachine fresh;
  ImportRegEdit4(all);
  EXPECT_EQ(ExportRegEdit4("HKEY_LOCAL_MACHINE\\Software\\Trip"), before);
  // The full export also covers the keys a new machine starts with, so the import may neither
  // change nor add anything there.
  EXPECT_EQ(ExportRegEdit4(), all);
}

TEST(RegEdit4, ImportAppliesDeletions) {
  kovo_test::TempMachine machine;  // NT: a key with subkeys needs its tree taken apart
  Key keep, old;
  Create(HKEY_CURRENT_USER, "Software\\Keep", &keep);
  Set(keep.h, "Gone", REG_SZ, Sz("x"));
  Set(keep.h, "Stays", REG_SZ, Sz("y"));
  // This handle stays open on the deepest key while the import removes the tree above it.
  Create(HKEY_CURRENT_USER, "Software\\Old\\Deep\\Deeper", &old);

  // The text uses bare line feeds, deletes a value and a key that never existed, neither of which
  // may be an error, and continues a hex list on a second line: 61,00 and 62,00,00 join to the
  // five bytes checked below.
  ImportRegEdit4(
      "REGEDIT4\n"
      "\n"
      "; comments and blank lines are fine\n"
      "[HKEY_CURRENT_USER\\Software\\Keep]\n"
      "\"Gone\"=-\n"
      "\"NeverWas\"=-\n"
      "\"Added\"=hex(7):61,00,\\\n"
      "  62,00,00\n"
      "\n"
      "[-HKEY_CURRENT_USER\\Software\\Old]\n"
      "[-HKEY_CURRENT_USER\\Software\\NeverWas]\n");
  EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, "Software\\Keep", "Gone"));
  EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, "Software\\Keep", "Stays"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Old"));
  DWORD type = 0;
  BYTE data[16];
  DWORD size = sizeof data;
  // Reads through the handle opened before the import, so the imported value must be visible there
  // as well.
  ASSERT_EQ(RegQueryValueExA(keep.h, "Added", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("a\0b\0\0", 5));
}

TEST(RegEdit4, DamagedTextIsRefusedWithItsLineAndChangesNothing) {
  kovo_test::TempMachine machine;
  const std::string good =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Partial]\r\n\"a\"=\"1\"\r\n";
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"no header", "[HKEY_CURRENT_USER\\x]\n", "line 1: not REGEDIT4"},
      {"version 5 header", "Windows Registry Editor Version 5.00\n", "line 1: not REGEDIT4"},
      {"unknown root", good + "[HKEY_NOWHERE\\x]\n", "line 5: unknown root key"},
      {"abbreviated root", good + "[HKCU\\x]\n", "line 5: unknown root key"},
      {"unclosed key", good + "[HKEY_CURRENT_USER\\x\n", "line 5: key line without a closing ]"},
      {"empty component", good + "[HKEY_CURRENT_USER\\a\\\\b]\n", "line 5: empty key name"},
      {"delete a root", good + "[-HKEY_CURRENT_USER]\n", "line 5: a root key cannot be deleted"},
      {"value first", "REGEDIT4\n\"a\"=\"1\"\n", "line 2: value before the first [KEY]"},
      {"unterminated string", good + "\"b\"=\"open\n", "line 5: unterminated string"},
      {"bad escape", good + "\"b\"=\"a\\tb\"\n", "line 5: bad escape"},
      {"junk after string", good + "\"b\"=\"x\" y\n", "line 5: text after the closing quote"},
      {"dword too long", good + "\"b\"=dword:123456789\n", "line 5: dword needs 1 to 8"},
      {"dword not hex", good + "\"b\"=dword:12g4\n", "line 5: bad hex digit"},
      {"bad hex byte", good + "\"b\"=hex:01,2x\n", "line 5: bad hex byte '2x'"},
      {"three-digit byte", good + "\"b\"=hex:123\n", "line 5: bad hex byte '123'"},
      {"trailing comma", good + "\"b\"=hex:01,\n", "line 5: bad hex byte ''"},
      {"bad type", good + "\"b\"=hex(zz):01\n", "line 5: bad hex digit in the value type"},
      {"unknown data", good + "\"b\"=word:1\n", "line 5: unknown value data"},
      {"no equals", good + "\"b\" \"c\"\n", "line 5: expected = after the value name"},
      {"stray line", good + "hello\n", "line 5: expected [KEY]"},
      {"value under deletion", good + "[-HKEY_CURRENT_USER\\x]\n\"a\"=\"1\"\n",
       "line 6: value under a key being deleted"},
      {"continuation at the end", good + "\"b\"=hex:01,\\\n", "ends inside a continued hex list"},
      {"error after a continuation", good + "\"b\"=hex:01,\\\n  02\n\"c\"=?\n",
       "line 7: unknown value data"},
      // A NUL would cut a name short where the registry takes it as a C string.
      {"NUL in a key name", good + std::string("[HKEY_CURRENT_USER\\Pro\0be]\n", 27),
       "line 5: NUL byte at column 23"},
      {"NUL in a value name", good + std::string("\"Na\0me\"=\"1\"\n", 12),
       "line 5: NUL byte at column 4"},
      {"NUL in string data", good + std::string("\"b\"=\"va\0lue\"\n", 13),
       "line 5: NUL byte at column 8"},
      {"NUL in a comment", good + std::string("; x\0\n", 5), "line 5: NUL byte at column 4"},
  };
  for (auto& c : cases) {
    try {
      ImportRegEdit4(c.text);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const RegEdit4Error& e) {
      // Looks for part of the message, so that an error may carry further detail.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
    // The cases share one machine, so this is checked after each of them; otherwise a key left by
    // one would be blamed on another.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Partial")) << c.what;
  }
}

// Joins n components: Levels(3) is "a\a\a".
std::string Levels(int n) {
  std::string path;
  for (int i = 0; i < n; ++i) path += i ? "\\a" : "a";
  return path;
}

// Keys deeper than Windows allows are refused before anything is written,
// with the line, the depth and a name cut to a readable length.
TEST(RegEdit4, KeysPastTheDepthLimitAreRefusedWithTheirLine) {
  kovo_test::TempMachine machine;
  // The accepted case must stay last, because it creates First, which the refused cases require to
  // be absent. HKEY_CURRENT_USER is itself one level below HKEY_USERS, so 512 levels there count
  // as 513. The length 200018 is 18 for the root name, 1 for the backslash and 199999 for 100000
  // letters with their separators.
  const struct {
    int levels;
    const char* root;
    const char* message;  // "" = accepted
  } cases[] = {
      {20000, "HKEY_LOCAL_MACHINE", "line 4: key HKEY_LOCAL_MACHINE\\a\\a"},
      {100000, "HKEY_LOCAL_MACHINE", "lies 100000 levels deep; the registry allows 512"},
      {100000, "-HKEY_LOCAL_MACHINE", "... (200018 characters) lies 100000 levels deep"},
      {512, "HKEY_CURRENT_USER", "lies 513 levels deep"},
      {512, "HKEY_LOCAL_MACHINE", ""},
  };
  for (const auto& c : cases) {
    const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\First]\n[" + std::string(c.root) +
                             "\\" + Levels(c.levels) + "]\n";
    try {
      ImportRegEdit4(text);
      // An accepted import is right for the case with the empty message and a failure for the
      // others.
      EXPECT_STREQ(c.message, "") << c.levels << " levels: accepted";
    } catch (const RegEdit4Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_LT(std::string(e.what()).size(), 400u);
      EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "First"));
    }
  }
  // The deepest allowed key goes through every walk.
  EXPECT_NE(ExportRegEdit4("HKEY_LOCAL_MACHINE\\a").find(Levels(512) + "]"), std::string::npos);
  // The chain alone has 512 keys, and the roots and standard keys come on top.
  EXPECT_EQ(TakeSnapshot().keys.size() > 512, true);
  ImportRegEdit4("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\a]\n");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "a"));
}

// A registry.db holding a chain of keys far past the limit (made by an older
// build, or damaged): the walks stop with a clear error instead of exhausting
// the stack or memory, and deleting the chain works at any depth.
TEST(RegEdit4, ARegistryDamagedPastTheDepthLimitIsWalkedBoundedAndCanBeDeleted) {
  kovo_test::TempMachine machine;
  Key software;
  // Creating a key first makes sure that the tables exist before they are written to directly.
  Create(HKEY_LOCAL_MACHINE, "Software", &software);  // the database exists
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((machine.root() / "registry.db").c_str(), &db), SQLITE_OK);
  // Row n gets id 1000000 + n and the row before it as parent: n = 2 is 1000002 under 1000001,
  // while n = 1 hangs under key 1. This makes one chain of 100000 keys, all named Deep.
  ASSERT_EQ(sqlite3_exec(db,
                         "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c"
                         " WHERE n < 100000) INSERT INTO keys(id, parent, name, uname)"
                         " SELECT 1000000 + n, CASE n WHEN 1 THEN 1 ELSE 999999 + n END,"
                         " CAST('Deep' AS BLOB), CAST('DEEP' AS BLOB) FROM c",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // The plus signs turn the two lambdas into plain function pointers; without them their types
  // differ and they could not share one list.
  for (auto walk : {+[] { ExportRegEdit4(); }, +[] { TakeSnapshot(); }}) {
    try {
      walk();
      ADD_FAILURE() << "walked past the depth limit";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("lies deeper than 512 levels: the registry is damaged"),
                std::string::npos)
          << e.what();
    }
  }
  ImportRegEdit4("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\Deep]\n");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Deep"));
  // The sibling key must survive the removal of the chain.
  EXPECT_NE(ExportRegEdit4().find("[HKEY_LOCAL_MACHINE\\Software]"), std::string::npos);
}

TEST(RegEdit4, AFailureWhileApplyingUndoesTheWholeFile) {
  platform::MachineOptions options;
  options.admin = false;  // NT: HKLM is closed to this user
  kovo_test::TempMachine machine(options);
  // The first key is allowed and written before the second is refused, so the import fails with
  // part of its work done. Error 5 is ERROR_ACCESS_DENIED.
  try {
    ImportRegEdit4(
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\First]\n\"a\"=\"1\"\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Second]\n");
    ADD_FAILURE() << "accepted";
  } catch (const RegEdit4Error& e) {
    EXPECT_STREQ(e.what(),
                 "line 6: cannot create key HKEY_LOCAL_MACHINE\\Software\\Second: error 5");
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\First"));
  // The machine's own tool imports as the system.
  RegistryAsSystem system;
  // The same key is accepted once the guard above is in place, so it was the user's rights that
  // stopped it before.
  ImportRegEdit4("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Second]\n");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Second"));
}

}  // namespace
