/*
 * Checks loading, registering and unregistering of a type library on a temporary machine with its
 * own registry and C: drive. Each test gets a fresh machine with the library fixture copied in as
 * C:\kovo.tlb, and runs once per Windows family. Registration is judged by reading the keys under
 * HKEY_CLASSES_ROOT back through the registry calls. ITypeLib pointers are released by hand, and
 * an attribute block goes back to its library before that library is released.
 */
#include "platform/typelib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "temp_machine.h"

namespace {

using namespace platform;

const char kLibId[] = "{6F1C3A2E-9B4D-4E21-8A7F-2C5D0E9B1A34}";
const char kIid[] = "{0A4B7C1D-3E2F-4A5B-9C8D-7E6F5A4B3C2D}";

// Reads one value as text; a null name means the key's default value. Failures come back as marker
// texts, so a failed comparison shows whether the key or the value was missing. Data too long for
// the 512-byte buffer also counts as no value.
std::string Value(const std::string& key, const char* name = nullptr) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
    return "<no key>";
  char buf[512];
  DWORD size = sizeof buf;
  LONG rc = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  // The stored size counts the terminating NUL, which is cut off; a size of 0 must not reach the
  // subtraction, where it would wrap round.
  return rc == ERROR_SUCCESS ? std::string(buf, size ? size - 1 : 0) : "<no value>";
}

bool KeyExists(const std::string& key) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

class TypeLibTest : public ::testing::TestWithParam<const char*> {
 protected:
  TypeLibTest() : machine_(Options()) {
    std::filesystem::copy_file(KOVO_SOURCE_DIR "/tests/platform/fixtures/kovo_test.tlb",
                               machine_.drive_c() / "kovo.tlb");
  }
  // Static because it runs while machine_ is still being constructed.
  static MachineOptions Options() {
    MachineOptions o;
    o.windows = GetParam();
    return o;
  }
  kovo_test::TempMachine machine_;
};

TEST_P(TypeLibTest, LoadsTheIdentityOfARealLibrary) {
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadTypeLib("C:\\kovo.tlb", &lib), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(GuidToString(attr->guid), kLibId);
  EXPECT_EQ(attr->wMajorVerNum, 2);
  EXPECT_EQ(attr->wMinorVerNum, 5);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  lib->ReleaseTLibAttr(attr);
  std::string name, doc, help;
  ASSERT_EQ(lib->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, &help), S_OK);
  EXPECT_EQ(name, "KovoTestLib");
  EXPECT_EQ(doc, "Kovo Test Type Library");
  EXPECT_EQ(help, "C:\\Program Files\\Kovo Test\\kovotest.hlp");
  ASSERT_GE(lib->GetTypeInfoCount(), 1u);
  // Indexes start at 0, so the count itself is the first one out of range.
  EXPECT_EQ(lib->GetDocumentation(static_cast<int>(lib->GetTypeInfoCount()), &name, nullptr,
                                  nullptr, nullptr),
            TYPE_E_ELEMENTNOTFOUND);
  lib->Release();
}

TEST_P(TypeLibTest, RegistersAndUnregistersAsWindows) {
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadTypeLib("C:\\kovo.tlb", &lib), S_OK);
  ASSERT_EQ(RegisterTypeLib(lib, "C:\\kovo.tlb", "C:\\Program Files\\Kovo Test"), S_OK);
  lib->Release();
  const std::string key = std::string("TypeLib\\") + kLibId + "\\2.5";
  EXPECT_EQ(Value(key), "Kovo Test Type Library");
  EXPECT_EQ(Value(key + "\\FLAGS"), "0");
  EXPECT_EQ(Value(key + "\\HELPDIR"), "C:\\Program Files\\Kovo Test");
  // The locale subkey is the lcid in hexadecimal without a prefix: 0x409 becomes 409.
  EXPECT_EQ(Value(key + "\\409\\win32"), "C:\\kovo.tlb");
  const std::string ikey = std::string("Interface\\") + kIid;
  EXPECT_EQ(Value(ikey), "IKovoTest");
  EXPECT_EQ(Value(ikey + "\\ProxyStubClsid32"), "{00020424-0000-0000-C000-000000000046}");
  EXPECT_EQ(Value(ikey + "\\TypeLib"), kLibId);
  EXPECT_EQ(Value(ikey + "\\TypeLib", "Version"), "2.5");

  GUID libid;
  ITypeLib* again = nullptr;
  ASSERT_EQ(LoadTypeLib("C:\\kovo.tlb", &again), S_OK);
  TLIBATTR* a;
  again->GetLibAttr(&a);
  // Copied out, because the attribute block is given back before the GUID is used.
  libid = a->guid;
  again->ReleaseTLibAttr(a);
  again->Release();
  // Another locale keeps the version registered.
  HKEY other;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (key + "\\407\\win32").c_str(), &other),
            ERROR_SUCCESS);
  RegCloseKey(other);
  EXPECT_EQ(UnRegisterTypeLib(libid, 2, 5, 0x409, SYS_WIN32), S_OK);
  EXPECT_FALSE(KeyExists(key + "\\409"));
  EXPECT_TRUE(KeyExists(key + "\\FLAGS"));
  EXPECT_TRUE(KeyExists(ikey));
  // The 409 key is already gone, so a second removal must fail although 407 still holds the
  // version.
  EXPECT_EQ(UnRegisterTypeLib(libid, 2, 5, 0x409, SYS_WIN32), TYPE_E_REGISTRYACCESS);
  // ... and the last one takes everything, the interface keys too.
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (key + "\\407\\win32").c_str(), &other),
            ERROR_SUCCESS);
  // The 12 bytes are the 11 characters of the path and its NUL.
  ASSERT_EQ(
      RegSetValueExA(other, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\kovo.tlb"), 12),
      ERROR_SUCCESS);
  RegCloseKey(other);
  EXPECT_EQ(UnRegisterTypeLib(libid, 2, 5, 0x407, SYS_WIN32), S_OK);
  EXPECT_FALSE(KeyExists(std::string("TypeLib\\") + kLibId));
  EXPECT_FALSE(KeyExists(ikey));
  // The parent key shared by all interfaces must outlive the library's own subkey.
  EXPECT_TRUE(KeyExists("Interface"));
}

TEST_P(TypeLibTest, RefusesFilesThatAreNoTypeLibrary) {
  const auto c = machine_.drive_c();
  std::ofstream(c / "text.tlb") << "just some text, long enough to be read as a header.........."
                                   "..........................";
  std::string damaged;
  {
    std::ifstream in(c / "kovo.tlb", std::ios::binary);
    damaged.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Cut to 96 bytes it still starts as a real library, hence TYPE_E_INVDATAREAD below and not the
  // TYPE_E_CANTLOADLIBRARY that plain text gets.
  std::ofstream(c / "short.tlb", std::ios::binary) << damaged.substr(0, 0x60);
  // The bytes 00 00 01 00 are little-endian for 65536. The explicit length 4 is needed, since the
  // literal would otherwise end at its first NUL.
  damaged.replace(0x38, 4, std::string("\0\0\1\0", 4));  // the name lies past the name table
  std::ofstream(c / "damaged.tlb", std::ios::binary) << damaged;
  // A non-null start value proves that a failed load writes null.
  ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
  EXPECT_EQ(LoadTypeLib("C:\\missing.tlb", &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(lib, nullptr);
  EXPECT_EQ(LoadTypeLib("C:\\text.tlb", &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib("C:\\short.tlb", &lib), TYPE_E_INVDATAREAD);
  EXPECT_EQ(LoadTypeLib("C:\\damaged.tlb", &lib), TYPE_E_INVDATAREAD);
  EXPECT_EQ(LoadTypeLib(nullptr, &lib), E_INVALIDARG);
}

INSTANTIATE_TEST_SUITE_P(Families, TypeLibTest, ::testing::Values("nt4", "win95"));

}  // namespace
