// kovo-mksetup MANIFEST.json [-o OUTDIR] [--loader FILE]
//
// Writes SETUP.0, SETUP.MSG, the disk slices and a copy of the Setup program
// (found beside this program) into OUTDIR (default: the current folder), or,
// with --loader, one file holding messages, setup data and file data, and then
// prints the /SL3 parameters that start Setup on it.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "manifest.h"
#include "manifest_error.h"
#include "setup_writer.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::cerr << "usage: kovo-mksetup MANIFEST.json [-o OUTDIR] [--loader FILE]\n";
  return 2;
}

fs::path ProgramBesideUs(const std::string& name) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw mksetup::TManifestError("cannot find the folder of kovo-mksetup: " + ec.message());
  return self.parent_path() / name;
}

std::string ProgramBytes(const std::string& name, const char* what) {
  const fs::path program = ProgramBesideUs(name);
  std::ifstream in(program, std::ios::binary);
  if (!fs::is_regular_file(program) || !in)
    throw mksetup::TManifestError(std::string(what) +
                                  " is missing beside kovo-mksetup: " + program.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A setup ships the programs of ours it needs, from beside us: the
// uninstaller when it is uninstallable, the registration program when it
// registers files.
void AddProgramsBesideUs(mksetup::TSetupProject& project) {
  if (project.Header.Options.Has(setup::shUninstallable))
    mksetup::AddUninstaller(project, ProgramBytes("kovo-uninstall", "the uninstaller"));
  for (const auto& e : project.Entries[setup::seFile]) {
    const auto& f = static_cast<const setup::TFileEntryRec&>(*e);
    if (f.Options.Has(setup::foRegisterServer) || f.Options.Has(setup::foRegisterTypeLib)) {
      mksetup::AddRegistrationProgram(project,
                                      ProgramBytes("kovo-regsvr", "the registration program"));
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string manifest, outDir = ".", loader;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "-o" || a == "--loader") && i + 1 < argc)
      (a == "-o" ? outDir : loader) = argv[++i];
    else if (a == "-h" || a == "--help")
      return Usage(), 0;
    else if (!a.empty() && a[0] == '-')
      return Usage();
    else if (manifest.empty())
      manifest = a;
    else
      return Usage();
  }
  if (manifest.empty()) return Usage();
  try {
    mksetup::TSetupProject project = mksetup::LoadManifest(manifest);
    if (!loader.empty()) {
      AddProgramsBesideUs(project);
      const mksetup::TLoaderOffsets off = mksetup::WriteLoaderFile(project, loader);
      const fs::path full = fs::absolute(loader).lexically_normal();
      std::cout << "/SL3 0 \"" << full.string() << "\" " << off.Messages << " " << off.SetupData
                << " " << off.FileData << "\n";
      return 0;
    }
    const fs::path program = ProgramBesideUs("Setup");
    if (!fs::is_regular_file(program))
      throw mksetup::TManifestError("the Setup program is missing beside kovo-mksetup: " +
                                    program.string());
    AddProgramsBesideUs(project);
    mksetup::WriteSetupFolder(project, outDir, program);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kovo-mksetup: " << e.what() << "\n";
    return 1;
  }
}
