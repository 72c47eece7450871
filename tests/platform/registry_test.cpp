/*
 * Exercises the registry calls against temporary machines that each keep their registry in an
 * SQLite file. Most tests write through one handle and read back through another path, handle or
 * process, so that they see what was stored and not just what a call returned. They cover data and
 * names, the differences between the Windows families, access rights, depth limits, batches and
 * injected faults. The last tests fork real processes to check that a finished write survives a
 * kill and that writers take turns; those children report through pipes and exit codes, since a
 * failed expectation in a child would not reach the parent.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/machine.h"
#include "temp_machine.h"

namespace {

using namespace platform;

// The windows name selects the family, whose rules differ for deletion, rights and the unset
// default value.
platform::MachineOptions Options(const std::string& windows, bool admin = true) {
  platform::MachineOptions o;
  o.windows = windows;
  o.admin = admin;
  return o;
}

// An open key, closed at the end of the test.
struct Key {
  HKEY h = 0;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// Writes the handle into key without closing one already there, so each successful call needs a
// fresh Key. The result is returned, not checked, because many tests expect a refusal.
LONG Create(HKEY root, const char* path, Key* key, REGSAM sam = KEY_ALL_ACCESS,
            DWORD* disposition = nullptr) {
  return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key->h,
                         disposition);
}

// Passes the bytes as they are; a string's NUL has to be part of them, which is what Sz() is for.
LONG Set(HKEY key, const char* name, DWORD type, const std::string& bytes) {
  return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()));
}

// Reads a value with the size-query-then-read pattern the engine uses.
LONG Get(HKEY key, const char* name, DWORD* type, std::string* bytes) {
  // The first call passes no buffer and gets just the type and size; the second fills a buffer of
  // that size. The test must not change the value in between.
  DWORD size = 0;
  LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  bytes->assign(size, '\0');
  return RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(bytes->data()), &size);
}

std::string Sz(const std::string& s) { return s + std::string(1, '\0'); }

TEST(Registry, EveryValueTypeKeepsItsTypeAndBytes) {
  kovo_test::TempMachine machine;
  Key key;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Kovo\\Types", &key), ERROR_SUCCESS);
  const struct {
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"none", REG_NONE, ""},
      {"sz", REG_SZ, Sz("hello")},
      {"sz without terminator", REG_SZ, "abc"},
      {"expand", REG_EXPAND_SZ, Sz("%SystemRoot%\\x")},
      {"binary", REG_BINARY, std::string("\x00\xff\x01\x00", 4)},
      {"dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
      {"big endian", REG_DWORD_BIG_ENDIAN, std::string("\x12\x34\x56\x78", 4)},
      {"link", REG_LINK, std::string("\\\0R\0", 4)},
      {"multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
      {"qword", REG_QWORD, std::string("\1\2\3\4\5\6\7\x80", 8)},
      {"high bytes \xe9", REG_SZ, Sz("caf\xe9")},
      {"odd type", 0x12345, "x"},
  };
  // Everything is written before anything is read back, so that one value spoiling another would
  // show, and so that the order of setting is known for the enumeration below.
  for (auto& c : cases) ASSERT_EQ(Set(key.h, c.name, c.type, c.bytes), ERROR_SUCCESS) << c.name;
  for (auto& c : cases) {
    DWORD type = 0;
    std::string bytes;
    ASSERT_EQ(Get(key.h, c.name, &type, &bytes), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }
  // Enumeration lists them in the order they were set, with the same data.
  for (DWORD i = 0; i < std::size(cases); ++i) {
    // Both sizes are set anew in each round, because the call replaces them with the lengths it
    // used. The name's length leaves out the NUL, while the data's length counts every stored
    // byte.
    char name[64];
    DWORD cch = sizeof name, type = 0;
    BYTE data[64];
    DWORD cb = sizeof data;
    ASSERT_EQ(RegEnumValueA(key.h, i, name, &cch, nullptr, &type, data, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::string(name, cch), cases[i].name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), cb), cases[i].bytes);
  }
  char name[8];
  DWORD cch = sizeof name;
  // One past the last index ends the enumeration.
  EXPECT_EQ(RegEnumValueA(key.h, std::size(cases), name, &cch, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

TEST(Registry, QueryBufferRules) {
  kovo_test::TempMachine machine;
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Kovo", &key), ERROR_SUCCESS);
  ASSERT_EQ(Set(key.h, "Path", REG_SZ, Sz("C:\\Program Files")), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(key.h, "Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // "C:\Program Files" has 16 characters, and the stored NUL makes 17.
  EXPECT_EQ(size, 17u);
  // With no outputs requested, the call serves as a test whether the value exists.
  EXPECT_EQ(RegQueryValueExA(key.h, "Path", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

  BYTE small[4] = {'x', 'x', 'x', 'x'};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key.h, "Path", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  // The failed call still reports the size needed, so the caller can allocate and try again.
  EXPECT_EQ(size, 17u);
  EXPECT_EQ(small[0], 'x') << "a too small buffer is left alone";

  // A data buffer without its size is refused, since the call could not know how much fits.
  EXPECT_EQ(RegQueryValueExA(key.h, "Path", nullptr, nullptr, small, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key.h, "Missing", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key.h, "Missing"), ERROR_FILE_NOT_FOUND);
  // Deletes under a different case than the value was set with; the query after it shows that it
  // was the same value.
  EXPECT_EQ(RegDeleteValueA(key.h, "path"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key.h, "Path", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
}

TEST(Registry, NamesIgnoreCaseAndKeepIt) {
  kovo_test::TempMachine machine;
  Key created, opened, soft;
  DWORD disposition = 0;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\MyApp", &created, KEY_ALL_ACCESS, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(Set(created.h, "Version", REG_SZ, Sz("1")), ERROR_SUCCESS);
  ASSERT_EQ(Set(created.h, "Other", REG_SZ, Sz("x")), ERROR_SUCCESS);

  // Different case and a trailing backslash must both lead to the existing key, which the
  // disposition confirms.
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\myapp\\", &opened, KEY_ALL_ACCESS, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Rewrites the value under another spelling and with another type. It has to replace the old one
  // and not add a second.
  ASSERT_EQ(Set(opened.h, "VERSION", REG_DWORD, std::string(4, '\2')), ERROR_SUCCESS);

  // The rewritten value keeps its first spelling and its place.
  char name[32];
  DWORD cch = sizeof name, type = 0;
  ASSERT_EQ(RegEnumValueA(created.h, 0, name, &cch, nullptr, &type, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(name), "Version");
  EXPECT_EQ(type, REG_DWORD);

  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &soft.h), ERROR_SUCCESS);
  bool found = false;
  // Other keys may lie under Software as well, so the loop looks through them for the exact
  // spelling.
  for (DWORD i = 0;; ++i) {
    cch = sizeof name;
    if (RegEnumKeyExA(soft.h, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    found = found || std::string(name) == "MyApp";
  }
  EXPECT_TRUE(found) << "the subkey keeps the case it was created with";
}

TEST(Registry, ViewsShowTheirStoredKeys) {
  kovo_test::TempMachine machine;
  // Each case names a view and the path under HKEY_LOCAL_MACHINE where its keys are really kept.
  const struct {
    HKEY view;
    const char* stored;
  } cases[] = {
      {HKEY_CLASSES_ROOT, "Software\\Classes\\.kov"},
      {HKEY_CURRENT_CONFIG, "System\\CurrentControlSet\\Hardware Profiles\\Current\\.kov"},
  };
  for (auto& c : cases) {
    Key written, read;
    // Written through the view and read through the stored path, so both must lead to the same
    // key.
    ASSERT_EQ(Create(c.view, ".kov", &written), ERROR_SUCCESS);
    ASSERT_EQ(Set(written.h, "", REG_SZ, Sz("KovoFile")), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.stored, 0, KEY_READ, &read.h), ERROR_SUCCESS)
        << c.stored;
    DWORD type;
    std::string bytes;
    ASSERT_EQ(Get(read.h, "", &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, Sz("KovoFile"));
  }
  // HKCU is the profile user's key under HKU.
  Key user, under_hku;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Kovo", &user), ERROR_SUCCESS);
  ASSERT_EQ(Set(user.h, "Seen", REG_DWORD, std::string(4, '\1')), ERROR_SUCCESS);
  // The profile user's key is called User here, and it counts as one level of depth.
  ASSERT_EQ(RegOpenKeyExA(HKEY_USERS, "User\\Software\\Kovo", 0, KEY_READ, &under_hku.h),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(under_hku.h, "Seen", nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // The keys behind views cannot be deleted, whatever the family does to trees.
  EXPECT_EQ(RegDeleteKeyA(HKEY_USERS, "User"), ERROR_ACCESS_DENIED);
  // An empty path means the handle's own key, here the one that the view shows.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
}

TEST(Registry, FamiliesDifferInKeyDeletionAndTheUnsetDefault) {
  for (bool nt : {false, true}) {
    SCOPED_TRACE(nt ? "NT" : "95");
    kovo_test::TempMachine machine(Options(nt ? "nt4" : "win95"));
    Key app, sub;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\App", &app), ERROR_SUCCESS);
    ASSERT_EQ(Create(app.h, "Sub", &sub), ERROR_SUCCESS);
    ASSERT_EQ(Set(sub.h, "v", REG_SZ, Sz("1")), ERROR_SUCCESS);

    // The default value of app was never set. NT reports it as not found, whereas 95 answers with
    // an empty string, whose size of 1 is its NUL.
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(app.h, "", nullptr, &type, nullptr, &size);
    if (nt) {
      EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
    } else {
      EXPECT_EQ(rc, ERROR_SUCCESS);
      EXPECT_EQ(type, REG_SZ);
      EXPECT_EQ(size, 1u);
    }
    // Enumeration never shows an unset default value.
    char name[4];
    // The key has a subkey but no value that was set, so the first index is already past the end,
    // on 95 too.
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumValueA(app.h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    Key dyn;
    // HKEY_DYN_DATA belongs to the 95 family; on NT the root itself is an invalid handle.
    EXPECT_EQ(Create(HKEY_DYN_DATA, "PerfStats", &dyn), nt ? ERROR_INVALID_HANDLE : ERROR_SUCCESS);

    // The key has a subkey, which is where the families part: NT refuses and keeps the whole tree,
    // 95 deletes it with everything below.
    rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\App");
    Key probe;
    if (nt) {
      EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
      EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\App\\Sub", 0, KEY_READ, &probe.h),
                ERROR_SUCCESS);
    } else {
      EXPECT_EQ(rc, ERROR_SUCCESS);
      EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\App", 0, KEY_READ, &probe.h),
                ERROR_FILE_NOT_FOUND);
      // Handles of what was deleted say so.
      EXPECT_EQ(Set(sub.h, "v", REG_SZ, Sz("2")), ERROR_KEY_DELETED);
    }
  }
}

TEST(Registry, NonAdministratorOnNTCannotWriteTheMachineKeys) {
  for (const char* windows : {"nt4", "win95"}) {
    SCOPED_TRACE(windows);
    const bool nt = std::string(windows) == "nt4";
    kovo_test::TempMachine machine(Options(windows, /*admin=*/false));
    {
      // The machine's own tools set up HKLM as the system would.
      RegistryAsSystem system;
      // Closed before the guard ends. After this block the calls run with the plain user's rights
      // again.
      Key k;
      ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Existing", &k), ERROR_SUCCESS);
      ASSERT_EQ(Set(k.h, "v", REG_SZ, Sz("old")), ERROR_SUCCESS);
    }
    // The same calls run on both families, and this is the result expected of them: 95 has no such
    // rights, so there they succeed.
    const LONG denied = nt ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    Key created, for_write, for_read, classes, user;
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\New", &created), denied);
    // NT refuses when the key is opened for writing and does not wait for the first write.
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Existing", 0, KEY_SET_VALUE, &for_write.h),
        denied);
    // HKEY_CLASSES_ROOT is stored under HKEY_LOCAL_MACHINE, so the same rights apply.
    EXPECT_EQ(Create(HKEY_CLASSES_ROOT, ".kov", &classes), denied);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Existing", 0, KEY_READ, &for_read.h),
              ERROR_SUCCESS);
    DWORD type;
    std::string bytes;
    // Has to come before the deletion below, which on 95 really removes the value.
    EXPECT_EQ(Get(for_read.h, "v", &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(Set(HKEY_LOCAL_MACHINE, "direct", REG_SZ, Sz("x")), denied);
    // The handle was opened with KEY_READ. On 95 the deletion succeeds all the same, so that
    // family does not hold a handle to its access mask.
    EXPECT_EQ(RegDeleteValueA(for_read.h, "v"), denied);
    if (nt) {
      EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Existing"), denied);
    }
    // The user's own keys stay writable.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Kovo", &user), ERROR_SUCCESS);
    EXPECT_EQ(Set(user.h, "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  }
}

TEST(Registry, HandlesAllowWhatTheyWereOpenedFor) {
  kovo_test::TempMachine machine;  // NT, administrator
  Key rw, ro, set_only;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Kovo", &rw), ERROR_SUCCESS);
  ASSERT_EQ(Set(rw.h, "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kovo", 0, KEY_READ, &ro.h), ERROR_SUCCESS);
  EXPECT_EQ(Set(ro.h, "v", REG_SZ, Sz("y")), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kovo", 0, KEY_SET_VALUE, &set_only.h),
            ERROR_SUCCESS);
  // The right to set values does not include reading them, even for a query that asks for no data.
  EXPECT_EQ(RegQueryValueExA(set_only.h, "v", nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  // Deleting a value needs the right to set values and no more.
  EXPECT_EQ(RegDeleteValueA(set_only.h, "v"), ERROR_SUCCESS);
  // Subkeys are reached through any handle: the uninstall key is written
  // through a handle opened only to list its subkeys.
  Key lister, child;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0,
                          KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &lister.h),
            ERROR_SUCCESS);
  // The lister has no right to create subkeys. The new handle's rights come from the access asked
  // for here, not from the handle it was reached through.
  ASSERT_EQ(Create(lister.h, "Kovo\\App_ks1", &child, KEY_SET_VALUE), ERROR_SUCCESS);
  EXPECT_EQ(Set(child.h, "x", REG_SZ, Sz("1")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(lister.h, "Kovo\\App_ks1"), ERROR_SUCCESS);
}

TEST(Registry, EnumerationAndKeyFacts) {
  kovo_test::TempMachine machine;
  Key parent;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Enum", &parent), ERROR_SUCCESS);
  // Created out of order and in mixed case, to show that subkeys are listed by name without regard
  // to case, whereas values keep the order in which they were set.
  for (const char* sub : {"beta", "Alpha", "GAMMA-long-name"}) {
    Key k;
    ASSERT_EQ(Create(parent.h, sub, &k), ERROR_SUCCESS);
  }
  ASSERT_EQ(Set(parent.h, "LongValueName", REG_BINARY, std::string(300, 'z')), ERROR_SUCCESS);
  // Set second, so the default value has index 1 and the long name index 0.
  ASSERT_EQ(Set(parent.h, "", REG_SZ, Sz("d")), ERROR_SUCCESS);

  std::vector<std::string> names;
  char name[64];
  for (DWORD i = 0;; ++i) {
    DWORD cch = sizeof name;
    LONG rc = RegEnumKeyExA(parent.h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    // Only the proper end leaves the loop; another error fails the test instead of passing for a
    // short list.
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    // On return the length leaves out the NUL, although the size passed in has to count it.
    EXPECT_EQ(cch, std::string(name).size());
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "GAMMA-long-name"}));
  DWORD cch = 5;  // "Alpha" needs 6 with its NUL
  EXPECT_EQ(RegEnumKeyExA(parent.h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);

  // A 2-character name buffer tells a default value from a named one.
  cch = 2;
  EXPECT_EQ(RegEnumValueA(parent.h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  EXPECT_STRNE(name, "");
  // Set again, since the failed call may have changed it.
  cch = 2;
  EXPECT_EQ(RegEnumValueA(parent.h, 1, name, &cch, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "");

  DWORD subkeys = 0, max_sub = 0, values = 0, max_name = 0, max_data = 0;
  FILETIME written{};
  ASSERT_EQ(RegQueryInfoKeyA(parent.h, nullptr, nullptr, nullptr, &subkeys, &max_sub, nullptr,
                             &values, &max_name, &max_data, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 3u);
  // The longest lengths leave out the NUL: "GAMMA-long-name" has 15 characters and "LongValueName"
  // has 13. The longest data is counted in bytes.
  EXPECT_EQ(max_sub, 15u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(max_name, 13u);
  EXPECT_EQ(max_data, 300u);
  // A FILETIME counts 100-nanosecond steps from 1601, and its high half moves about every seven
  // minutes, so that half alone is enough for a rough date. The bound lies in late 2014.
  EXPECT_GT(written.dwHighDateTime, 0x01d00000u) << "a FILETIME of this century";
}

// Enumeration by index must follow changes made between two calls: by this
// process, by another process, and by a batch that was undone.
TEST(Registry, EnumerationFollowsChangesBetweenCalls) {
  kovo_test::TempMachine machine;
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Live", &key), ERROR_SUCCESS);
  // Collects the value names by rising index until a call fails, starting from 0 each time. A list
  // remembered from an earlier round would show up as a wrong result.
  auto names = [&] {
    std::vector<std::string> out;
    char name[16];
    for (DWORD i = 0;; ++i) {
      DWORD cch = sizeof name;
      if (RegEnumValueA(key.h, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return out;
      out.push_back(name);
    }
  };
  ASSERT_EQ(Set(key.h, "a", REG_SZ, Sz("1")), ERROR_SUCCESS);
  EXPECT_EQ(names(), std::vector<std::string>{"a"});
  ASSERT_EQ(Set(key.h, "b", REG_SZ, Sz("2")), ERROR_SUCCESS);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));

  pid_t pid = fork();
  // The child opens the key by itself and reports through its exit code. _exit skips the
  // destructors of the inherited objects, whose cleanup belongs to the parent.
  if (pid == 0) {
    HKEY k = 0;
    bool ok = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Live", 0, KEY_ALL_ACCESS, &k) == 0 &&
              RegDeleteValueA(k, "a") == 0 && Set(k, "c", REG_SZ, Sz("3")) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The other process removed "a" and added "c", so "b" moves up to index 0 and the new value
  // comes last.
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "c"}));

  {
    RegistryBatch batch;
    ASSERT_EQ(Set(key.h, "d", REG_SZ, Sz("4")), ERROR_SUCCESS);
    // Inside the batch its own write is already visible. Without Commit the end of the block takes
    // it back, and the list must follow that too.
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "d"}));
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "c"}));
}

TEST(Registry, BadPathsAndHandles) {
  kovo_test::TempMachine machine;
  Key k;
  // A path may not begin with a backslash or contain an empty component, though a single one at
  // the end is accepted elsewhere in these tests.
  EXPECT_EQ(Create(HKEY_CURRENT_USER, "\\Software", &k), ERROR_BAD_PATHNAME);
  EXPECT_EQ(Create(HKEY_CURRENT_USER, "Software\\\\Kovo", &k), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "No\\Such\\Key", 0, KEY_READ, &k.h),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(0x1234, "x", 0, KEY_READ, &k.h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_DYN_DATA, "", 0, KEY_READ, &k.h), ERROR_INVALID_HANDLE)
      << "NT has no HKEY_DYN_DATA";
  EXPECT_EQ(RegCloseKey(0x1234), ERROR_INVALID_HANDLE);
  // Closing a root succeeds, and the root stays usable, as the next call shows.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // The machine runs as administrator, so this refusal protects the root itself and has nothing to
  // do with rights.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
}

// Repeats one name n times, so Levels(3, "d") is "d\d\d". Different names keep the chains of
// different cases apart.
std::string Levels(int n, const char* name = "a") {
  std::string path;
  for (int i = 0; i < n; ++i) path += (i ? "\\" : "") + std::string(name);
  return path;
}

// Windows lets keys lie 512 levels deep; a deeper key is refused whatever the
// path, and nothing of it is made.
TEST(Registry, KeysLieAtMost512LevelsDeep) {
  kovo_test::TempMachine machine;
  const struct {
    const char* what;
    HKEY root;
    int levels;
    LONG result;
  } cases[] = {
      {"512 under a stored root", HKEY_LOCAL_MACHINE, 512, ERROR_SUCCESS},
      {"513 under a stored root", HKEY_LOCAL_MACHINE, 513, ERROR_INVALID_PARAMETER},
      {"511 under HKCU, which is HKU-User-...", HKEY_CURRENT_USER, 511, ERROR_SUCCESS},
      {"512 under HKCU", HKEY_CURRENT_USER, 512, ERROR_INVALID_PARAMETER},
      {"20,000 requested", HKEY_USERS, 20000, ERROR_INVALID_PARAMETER},
      {"100,000 requested", HKEY_USERS, 100000, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    Key k;
    // The description doubles as the key name, which gives each case a tree of its own. It must
    // therefore contain no backslash, or each repetition would count as more than one level.
    std::string path = Levels(c.levels, c.what);
    EXPECT_EQ(Create(c.root, path.c_str(), &k), c.result) << c.what;
    Key probe;
    // Probing the first component is enough: if it does not exist, nothing below it can.
    EXPECT_EQ(RegOpenKeyExA(c.root, c.what, 0, KEY_READ, &probe.h),
              c.result == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND)
        << c.what << ": a refused key leaves nothing behind";
  }
  // Through a handle deep down: the depth counts from the root, and a path
  // that crosses the limit half-way makes none of its keys.
  Key deep, more;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, Levels(500, "d").c_str(), &deep), ERROR_SUCCESS);
  // 500 + 20 levels would end at 520. The first 12 would still fit, but the path is refused as a
  // whole, so even "e" must not exist afterwards.
  EXPECT_EQ(Create(deep.h, Levels(20, "e").c_str(), &more), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExA(deep.h, "e", 0, KEY_READ, &more.h), ERROR_FILE_NOT_FOUND);
  // 500 + 12 is exactly 512, the deepest level allowed.
  EXPECT_EQ(Create(deep.h, Levels(12, "e").c_str(), &more), ERROR_SUCCESS);
}

TEST(Registry, ADamagedDatabaseIsReportedNotReplaced) {
  kovo_test::TempMachine machine;
  // SQLite keeps recent changes in the -wal and -shm files beside the database, so they go as
  // well; otherwise they could be applied to the new content.
  for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm"})
    std::filesystem::remove(machine.root() / name);
  const std::string junk(8192, 'J');
  { std::ofstream(machine.root() / "registry.db", std::ios::binary) << junk; }
  Key k;
  // Reading and creating must both report the damage. An answer such as "not found" would make a
  // broken registry look like an empty one.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &k.h), ERROR_BADDB);
  EXPECT_NE(RegistryErrorDetail().find("registry.db"), std::string::npos) << RegistryErrorDetail();
  EXPECT_EQ(Create(HKEY_CURRENT_USER, "x", &k), ERROR_BADDB);
  EXPECT_EQ(CheckRegistry(), ERROR_BADDB);
  EXPECT_NE(RegistryErrorDetail().find(RegistryFileName()), std::string::npos)
      << RegistryErrorDetail();
  // The unchanged size shows that no call put a new database in place of the damaged file.
  EXPECT_EQ(std::filesystem::file_size(machine.root() / "registry.db"), junk.size());
  // A fresh machine's registry is sound.
  kovo_test::TempMachine fresh;
  EXPECT_EQ(CheckRegistry(), ERROR_SUCCESS);
}

TEST(Registry, VolatileKeysGoAtRestart) {
  kovo_test::TempMachine machine;
  Key v, child, stable;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Volatile", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &v.h, nullptr),
            ERROR_SUCCESS);
  // A lasting key under a volatile one would lose its parent at the restart, so it is refused.
  EXPECT_EQ(Create(v.h, "Stable", &child), ERROR_CHILD_MUST_BE_VOLATILE);
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Stable", &stable), ERROR_SUCCESS);
  // Stands in for the restart. The handle to the volatile key is still open at this point and must
  // not keep the key alive.
  ASSERT_EQ(DeleteVolatileRegistryKeys(), ERROR_SUCCESS);
  Key probe;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Volatile", 0, KEY_READ, &probe.h),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Stable", 0, KEY_READ, &probe.h), ERROR_SUCCESS);
}

TEST(Registry, BatchIsUndoneWithoutCommit) {
  kovo_test::TempMachine machine;
  {
    RegistryBatch batch;
    Key k;
    // Declared after the batch, so the key's handle is closed before the batch undoes its work.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Batch\\Gone", &k), ERROR_SUCCESS);
  }
  {
    RegistryBatch batch;
    Key k;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Batch\\Kept", &k), ERROR_SUCCESS);
    // Without this call the destructor would undo the batch, as it does in the block above.
    batch.Commit();
  }
  Key probe;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Batch\\Gone", 0, KEY_READ, &probe.h),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Batch\\Kept", 0, KEY_READ, &probe.h), ERROR_SUCCESS);
}

TEST(Registry, InjectedWriteFaultsFailTheCallAndChangeNothing) {
  kovo_test::TempMachine machine;
  // Each pair is the number of a write and the error it gets: the second fails with 112 and the
  // third with 5, which is ERROR_ACCESS_DENIED.
  CurrentMachine().SetSetting("Faults", "regwrite", "2:112,3:5");
  // The count starts here, so writes made while the machine was set up do not shift the numbers.
  ResetFaultCounters();
  Key k;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Faulty", &k), ERROR_SUCCESS);           // write 1
  EXPECT_EQ(Set(k.h, "v", REG_SZ, Sz("x")), 112);                              // write 2
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Faulty"), ERROR_ACCESS_DENIED);  // write 3
  // The failed set left no value, and the failed deletion left the key. Queries are not counted as
  // writes, so the next set is number 4, for which no fault is listed.
  EXPECT_EQ(RegQueryValueExA(k.h, "v", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Set(k.h, "v", REG_SZ, Sz("x")), ERROR_SUCCESS);  // write 4
  CurrentMachine().SetSetting("Faults", "regwrite", "");
}

// Every temporary machine opens its own database; once a machine is gone its
// connection must not stay open, or a long test run runs out of descriptors.
TEST(Registry, GoneMachinesGiveBackTheirFiles) {
  // Counts the process's open descriptors. The one used for listing the directory is included each
  // time, so it cancels out in the comparison.
  auto open_files = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  long before = -1;
  for (int i = 0; i < 40; ++i) {
    kovo_test::TempMachine machine;
    Key k;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Kovo", &k), ERROR_SUCCESS);
    // Taken with the second machine, when whatever is opened once and kept is already open.
    if (i == 1) before = open_files();
  }
  // If each machine left even one file open, the count would have grown by more than 30, so a
  // margin of 6 still tells a leak from noise.
  EXPECT_LE(open_files(), before + 6);
}

// Children write values one call at a time and report each one after the call
// returned; one of them is killed mid-run. Everything reported must be there,
// from both writers, and the database must still open.
TEST(Registry, WritesSurviveAKilledProcess) {
  kovo_test::TempMachine machine;
  Key warm;  // the parent's own connection exists before the fork
  // SQLite connections must not be carried across a fork, so with this one open the children show
  // that they get connections of their own.
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Crash", &warm), ERROR_SUCCESS);

  // Forks a child that writes prefix0, prefix1 and so on, without end if count is negative. The
  // caller gets the pid and the reading end of the pipe, and must close that end and wait for the
  // child.
  auto start_writer = [](const char* prefix, int count, int* read_fd) {
    int fds[2];
    if (pipe(fds) != 0) return pid_t(-1);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      HKEY k = 0;
      // Opens the key itself instead of using the parent's handle. The exit codes 3, 4 and 5 tell
      // which step failed.
      if (RegCreateKeyExA(HKEY_CURRENT_USER, "Crash", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                          nullptr) != ERROR_SUCCESS)
        _exit(3);
      for (int i = 0; count < 0 || i < count; ++i) {
        std::string name = std::string(prefix) + std::to_string(i);
        if (Set(k, name.c_str(), REG_DWORD, std::string(reinterpret_cast<char*>(&i), 4)) !=
            ERROR_SUCCESS)
          _exit(4);
        std::string line = name + "\n";
        // Comes after the set has returned, so a name in the pipe stands for a finished write.
        // Short pipe writes are not split, so a kill cannot leave half a name. A value written but
        // not yet reported does no harm, since only reported names are checked.
        if (write(fds[1], line.data(), line.size()) < 0) _exit(5);
      }
      _exit(0);
    }
    // While the parent held this end, reading would never reach the end of the file after the
    // kill. Closing it before the next fork also keeps the second writer from inheriting it.
    close(fds[1]);
    *read_fd = fds[0];
    return pid;
  };
  int killed_fd = -1, steady_fd = -1;
  pid_t killed = start_writer("k", -1, &killed_fd);
  // Its 200 lines come to 890 bytes, which fit into the pipe's buffer, so the child does not block
  // although nobody reads them.
  pid_t steady = start_writer("s", 200, &steady_fd);
  ASSERT_GT(killed, 0);
  ASSERT_GT(steady, 0);

  FILE* killed_in = fdopen(killed_fd, "r");
  std::vector<std::string> reported;
  char line[64];
  // Waits for 150 reports, so the kill hits a writer that is well under way. The length less one
  // drops the newline.
  while (reported.size() < 150 && fgets(line, sizeof line, killed_in))
    reported.emplace_back(line, std::strlen(line) - 1);
  kill(killed, SIGKILL);
  int status = 0;
  waitpid(killed, &status, 0);
  // Shows that the writer died from the signal and had not already stopped with an error. The
  // names still in the pipe are collected after this, because they too were reported.
  EXPECT_TRUE(WIFSIGNALED(status));
  while (fgets(line, sizeof line, killed_in)) reported.emplace_back(line, std::strlen(line) - 1);
  fclose(killed_in);
  // The second writer has to finish all its values, even if the kill came while the first one held
  // the database.
  waitpid(steady, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  close(steady_fd);

  ASSERT_GE(reported.size(), 150u);
  for (auto& name : reported)
    EXPECT_EQ(RegQueryValueExA(warm.h, name.c_str(), nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS)
        << name;
  // The steady writer exited with 0, so its names are known without reading its pipe.
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(RegQueryValueExA(warm.h, ("s" + std::to_string(i)).c_str(), nullptr, nullptr, nullptr,
                               nullptr),
              ERROR_SUCCESS);
  // And the database still takes writes.
  EXPECT_EQ(Set(warm.h, "after", REG_SZ, Sz("ok")), ERROR_SUCCESS);
}

// A writer waits while another process holds its turn (a long import), and
// gets it when the holder commits or dies; readers never wait.
TEST(Registry, AWriterWaitsForTheHoldersTurnToEnd) {
  kovo_test::TempMachine machine;
  Key warm;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Turn", &warm), ERROR_SUCCESS);
  ASSERT_EQ(Set(warm.h, "before", REG_SZ, Sz("1")), ERROR_SUCCESS);
  // The first round ends the holder's turn by a commit, the second by a kill. Both use the same
  // key, so each writes values under names of its own.
  for (bool killed : {false, true}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t holder = fork();
    if (holder == 0) {
      close(fds[0]);
      // The batch keeps the turn from its first write until it is committed or its process dies.
      RegistryBatch batch;
      HKEY k = 0;
      if (RegCreateKeyExA(HKEY_CURRENT_USER, "Turn", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                          nullptr) != ERROR_SUCCESS ||
          Set(k, killed ? "killed holder" : "holder", REG_SZ, Sz("committed")) != ERROR_SUCCESS)
        _exit(3);
      // Sent after the write, so the parent goes on only when the holder surely has its turn.
      if (write(fds[1], "x", 1) != 1) _exit(4);
      // In microseconds: 1.5 seconds before the commit, or a minute that the kill cuts short.
      usleep(killed ? 60000000 : 1500000);
      RegCloseKey(k);
      batch.Commit();
      _exit(0);
    }
    // With this end closed, the read below returns 0 if the holder dies early, instead of waiting
    // forever.
    close(fds[1]);
    char ready = 0;
    ASSERT_EQ(read(fds[0], &ready, 1), 1);
    close(fds[0]);
    // Reading goes on while the holder writes.
    EXPECT_EQ(RegQueryValueExA(warm.h, "before", nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    pid_t killer = -1;
    if (killed) {
      // The parent will be blocked in its own write, so another process has to do the killing,
      // half a second later.
      killer = fork();
      if (killer == 0) {
        usleep(500000);
        kill(holder, SIGKILL);
        _exit(0);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    // This call blocks until the holder's turn ends and must then succeed, without an error that
    // the caller would have to retry.
    EXPECT_EQ(Set(warm.h, killed ? "after kill" : "after commit", REG_SZ, Sz("2")), ERROR_SUCCESS);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (killer > 0) waitpid(killer, nullptr, 0);
    int status = 0;
    waitpid(holder, &status, 0);
    if (killed) {
      EXPECT_TRUE(WIFSIGNALED(status));
      // The holder was killed before its commit, so its write must be gone, although it was made
      // inside the batch.
      EXPECT_EQ(RegQueryValueExA(warm.h, "killed holder", nullptr, nullptr, nullptr, nullptr),
                ERROR_FILE_NOT_FOUND);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      // The holder sleeps 1.5 seconds after its signal. Asking for one second leaves room for the
      // time that passed before the clock was started.
      EXPECT_GE(waited, std::chrono::milliseconds(1000)) << "the write did not wait its turn";
      std::string bytes;
      DWORD type = 0;
      EXPECT_EQ(Get(warm.h, "holder", &type, &bytes), ERROR_SUCCESS);
      EXPECT_EQ(bytes, Sz("committed"));
    }
  }
}

}  // namespace
