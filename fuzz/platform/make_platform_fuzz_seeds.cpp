// Writes the seed corpus of the platform fuzz targets:
//   make_platform_fuzz_seeds OUTDIR   ->  OUTDIR/<target>/<seed>
// The seeds kept in fuzz/platform/seeds/ were made by this program; run it
// again when a format changes.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pe_builder.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/machine_init.h"
#include "platform/regedit4.h"
#include "platform/registry.h"
#include "platform/snapshot.h"

namespace fs = std::filesystem;

namespace {

// Replaces a seed of the same name. Binary mode and the string's own length keep CR LF pairs and
// embedded NUL bytes exactly as given.
void Put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every form the importer knows: all value kinds, continued hex lists,
// deletions of values and keys, comments, a view root, LF line ends.
const char* const kRegEdit4 =
    "REGEDIT4\r\n"
    "\r\n"
    "; a comment\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kovo Fuzz]\r\n"
    "@=\"default \\\"quoted\\\" \\\\ value\"\r\n"
    "\"Count\"=dword:0000001f\r\n"
    "\"Blob\"=hex:01,02,ff,00,10,20,30,40,50,60,70,80,90,a0,b0,c0,d0,e0,f0,00,11,22,33,44,55,\\\r\n"
    "  66,77,88\r\n"
    "\"Expand\"=hex(2):25,77,69,6e,64,69,72,25,00\r\n"
    "\"Multi\"=hex(7):61,00,62,00,00\r\n"
    "\"Odd\"=hex(4):01,02,03\r\n"
    "\"Gone\"=-\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kovo Fuzz\\Sub Key]\n"
    "\"Empty\"=\"\"\n"
    "\"None\"=hex(0):\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\.kovo]\r\n"
    "@=\"KovoFile\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Kovo Fuzz]\r\n"
    "\"Path\"=\"C:\\\\Program Files\\\\Kovo\"\r\n"
    "\r\n"
    "[-HKEY_LOCAL_MACHINE\\Software\\Kovo Old]\r\n";

// Mixes CR LF with bare LF and repeats both a key and a section name, the section in another case.
// Put it behind a leading byte, as main does, since the fuzz_ini seeds all begin with one.
const char* const kIni =
    "; leading comment\r\n"
    "[Section One]\r\n"
    "key=value\r\n"
    "  Spaced Key  =  spaced value  \r\n"
    "quoted=\"in quotes\"\r\n"
    "single='in single quotes'\r\n"
    "no equals line\r\n"
    "key=duplicate loses\r\n"
    "\r\n"
    "[section one]\r\n"
    "later=duplicate section\r\n"
    "[Empty]\n"
    "[  Blank Name  ]\n"
    "a=1\n"
    "[unclosed\n"
    "b=2\r\n"
    "=no key\r\n";

}  // namespace

// Returns 2 for a wrong argument count, 1 when the work fails and 0 on success. Seeds written
// before a failure stay in OUTDIR, so after a 1 the corpus may be partial.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_platform_fuzz_seeds OUTDIR\n";
    return 2;
  }
  const fs::path out = argv[1];
  // mkdtemp replaces the six X characters in place, so the name has to sit in a writable string,
  // and temp may be taken from it only after the call.
  std::string pattern = (fs::temp_directory_path() / "kovo-fuzz-seeds-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path temp = pattern;
  // The scratch directory exists from here on, so the work that can throw stays inside the try;
  // both ways out then remove the directory.
  try {
    // Version resources: both PE kinds, a DLL, several strings, none at all.
    using kovo_test::PeOptions;
    // The index becomes the seed name, pe0 to pe4. Entry 0 keeps every default, entry 3 has no
    // version resource, and entry 4 differs from it by only emptying the string list.
    std::vector<PeOptions> pes(5);
    pes[1].pe32_plus = true;
    pes[1].file_version = {5, 12, 3, 4711};
    pes[2].dll = true;
    pes[2].strings = {{"CompanyName", "Kovo"},
                      {"FileDescription", "A longer description"},
                      {"ProductVersion", "2.0"},
                      {"OriginalFilename", "fuzz.dll"}};
    pes[3].with_version = false;
    pes[4].strings = {};
    for (size_t k = 0; k < pes.size(); ++k) {
      const std::vector<std::uint8_t> pe = kovo_test::BuildPe(pes[k]);
      Put(out / "fuzz_version_info", "pe" + std::to_string(k), std::string(pe.begin(), pe.end()));
    }

    // The registry and the snapshot of standard machines with the text above.
    int n = 0;
    for (const char* windows : {"nt4", "win95"}) {
      const fs::path root = temp / windows;
      platform::MachineOptions options;
      options.windows = windows;
      platform::CreateStandardMachine(root, options);
      platform::UseMachine(root);
      // Lives to the end of the loop pass, so the import, the export and the snapshot of this
      // machine all run under it.
      platform::RegistryAsSystem system;
      platform::ImportRegEdit4(kRegEdit4);
      // n goes up here, so for the rest of the pass it is one more than the number in the name: 1
      // during seed0 (nt4) and 2 during seed1 (win95).
      const std::string name = "seed" + std::to_string(n++);
      Put(out / "fuzz_regedit4", name, platform::ExportRegEdit4());
      // A name with the bytes the snapshot file escapes.
      std::ofstream(root / "drives" / "c" / "100% done.txt") << "done";
      // Has to come before TakeSnapshot, so that the snapshot records a file with attributes set.
      platform::SetFileAttributesA(
          "C:\\100% done.txt", platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN);
      // Both passes use this one scratch file, so it is read back at once, before the next machine
      // overwrites it.
      platform::SaveSnapshot(platform::TakeSnapshot(), temp / "snapshot");
      Put(out / "fuzz_snapshot", name, Read(temp / "snapshot"));
      // With n already raised, the leading byte is 7 + 20 * 1 = 27 for nt4 and 47 for win95. The n
      // == 1 test picks the Windows directory by position, so reordering or extending the list of
      // machines means changing it too.
      Put(out / "fuzz_ini", name,
          std::string(1, static_cast<char>(7 + 20 * n)) +
              Read(root / "drives" / "c" / (n == 1 ? "WINNT" : "WINDOWS") / "WIN.INI"));
    }
    // The raw text keeps what an export of the resulting registry cannot show: comments, deletion
    // lines and the mixed line ends.
    Put(out / "fuzz_regedit4", "forms", kRegEdit4);
    // The same text goes out twice with different leading bytes, 5 here and 63 below.
    Put(out / "fuzz_ini", "forms", std::string(1, '\x05') + kIni);
    Put(out / "fuzz_ini", "forms-long", std::string(1, '\x3f') + kIni);

    const char* const lines[] = {
        "setup.exe",
        "\"C:\\Program Files\\Kovo\\setup.exe\" /SILENT /DIR=\"C:\\My Apps\" /GROUP=Kovo",
        "C:\\dir\\\\ a\\\\\\\"b \"c d\\\\\" e\"\"f \"\" \"x\"\"y\"z",
        "\t prog\targ\\\\\\\\\"quoted \\\"inner\\\" part\" tail\\",
        "p a\0b\0\0c d\0\"\\\0",
    };
    for (size_t k = 0; k < std::size(lines); ++k)
      Put(out / "fuzz_command_line", "line" + std::to_string(k),
          k + 1 == std::size(lines) ? std::string(lines[k], 16) : std::string(lines[k]));

    // The paths with a NUL inside pass an explicit length, because the plain constructor would
    // stop at the NUL. For the WIN.INI one that is 11 bytes before the NUL, the NUL itself and 13
    // after it, 25 in all; count again when editing the text.
    const std::string paths[] = {
        std::string("C:\\Program Files\\Long Folder Name\\a long file name.txt"),
        std::string("c:/progra~1/LONGFO~1/ALONGF~1.TXT"),
        std::string("C:\\links\\up\\..\\..\\etc\\passwd"),
        std::string("C:\\links\\out\\x"),
        std::string("C:\\links\\in\\SYSTEM32\\..\\WIN.INI"),
        std::string("C:\\links\\absolute in\\"),
        std::string("C:\\links\\to d\\DATA"),
        std::string("C:\\links\\loop\\x"),
        std::string("C:\\links\\sneak"),
        std::string("D:\\DATA\\..\\..\\..\\x"),
        std::string("e:\\disk 1\\..\\..\\SETUP.0"),
        std::string("C:\\links\\out\\secret"),
        std::string("..\\..\\..\\..\\x. . .\\.. \\y"),
        std::string("\\\\server\\share\\x"),
        std::string("\\\\?\\C:\\WINNT\\..\\x"),
        std::string("C:relative\\name"),
        std::string("C:\\links\\in\0..\\..\\WIN.INI", 25),
        std::string("D:\\DATA\0C:x", 11),
        std::string("C:\\WINNT\\a<b>c|d?e*f\x01"),
    };
    // Seeds are numbered by position, so a path inserted in the middle renames all that follow;
    // add new ones at the end.
    for (size_t k = 0; k < std::size(paths); ++k)
      Put(out / "fuzz_paths", "path" + std::to_string(k), paths[k]);

    // The boot work: delayed moves (mode byte 0) and WININIT.INI (mode byte 1).
    static constexpr char kMoves[] =
        "\\??\\C:\\boot\\a.txt\0!C:\\boot\\b.dll\0C:\\boot\\sub\\c.txt\0\0"
        "C:\\boot\\out\\keep.txt\0\0C:\\boot\\up\\x\0C:\\boot\\sub\0\0";
    // The list is source and target strings in pairs, each ended by a NUL, with an empty target
    // after c.txt and keep.txt. sizeof counts the NULs inside, and the - 1 drops just the
    // terminator the compiler adds, so the closing empty string stays. kMoves must remain an array
    // for this.
    const std::string moves(kMoves, sizeof kMoves - 1);
    // The mode byte is built by count because a "\0" literal would convert to an empty string.
    Put(out / "fuzz_boot", "moves", std::string(1, '\0') + moves);
    // The mode byte can sit in the literal here, as the text has no NUL. The hex escape ends at
    // the bracket; a hex digit in that place would be read as part of it.
    Put(out / "fuzz_boot", "wininit",
        "\x01[rename]\r\nC:\\boot\\moved.txt=C:\\boot\\a.txt\r\nNUL=C:\\boot\\b.dll\r\n"
        "C:\\boot\\out\\x=C:\\boot\\sub\\c.txt\r\n[other]\r\nx=y\r\n [Rename] \r\n"
        "nul=C:\\boot\\up\\machine.ini\r\n");
  } catch (const std::exception& e) {
    std::cerr << "make_platform_fuzz_seeds: " << e.what() << "\n";
    fs::remove_all(temp);
    return 1;
  }
  fs::remove_all(temp);
  return 0;
}
