// bench-install [--repeats N] [--scale PERCENT] [--only large|small] [--keep] [--reuse DIR]
//
// Installs two generated payloads the way a very silent setup does
// (PerformInstall on a temporary machine, uninstall log and key included) and
// measures it against the same files unpacked by `tar -xzf` and against a
// plain zlib inflate loop of the setup's own streams into files, each phase in
// its own child process, ours and the references taking turns. Then rolls back
// an install of the second payload that fails at its last step, against that
// payload's install. Prints wall time, CPU time, the peak resident set and
// the ratios ours/reference.
//
// Payloads (as an application's files are): an application of 2,000 files,
// 200 MiB, in a tree of program files, libraries, data, pictures and
// documents of mixed sizes; and 20,000 small files, 100 MiB, of an
// application with many resources. Contents are mixed: text (compresses well),
// code-like binary (compresses some), pictures (do not compress).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "child_phase.h"
#include "install/install_driver.h"
#include "install/install_progress.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/machine_init.h"
#include "platform/registry.h"
#include "platform/time.h"
#include "setup_project.h"
#include "setup_writer.h"
#include "startup/command_line.h"
#include "startup/constants.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  int repeats = 3;
  int scale = 100;  // percent of the payload sizes
  bool keep = false;
  std::string only;   // "large" or "small": that payload alone
  std::string reuse;  // a folder kept by --keep: its machine and setups are used again
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--keep") {
      o.keep = true;
    } else if (a == "--only" && i + 1 < argc) {
      o.only = argv[++i];
    } else if (a == "--reuse" && i + 1 < argc) {
      o.reuse = argv[++i];
      o.keep = true;
    } else if ((a == "--repeats" || a == "--scale") && i + 1 < argc) {
      const int v = std::atoi(argv[++i]);
      if (v <= 0 || v > 1000) throw std::invalid_argument("bad value for " + std::string(a));
      (a == "--repeats" ? o.repeats : o.scale) = v;
    } else {
      throw std::invalid_argument(
          "usage: bench-install [--repeats N] [--scale PERCENT] [--only large|small] [--keep] "
          "[--reuse DIR]");
    }
  }
  return o;
}

// ---- Payloads ----

struct PayloadFile {
  std::string rel;  // "bin\\core3.dll"
  std::size_t size;
  int kind;  // 0 text, 1 code-like, 2 picture
};

struct Payload {
  const char* name;
  std::vector<PayloadFile> files;
  std::uint64_t bytes = 0;
};

std::uint32_t Next(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

std::string Content(const PayloadFile& f, std::uint32_t seed) {
  static const char* const kWords[] = {"install", "the ", "file",   "setup", "data",    " = ",
                                       "value",   "\r\n", "<item>", "name",  "</item>", "0x1F",
                                       "window",  "path", "config", "user",  "; note",  "text"};
  std::string s;
  s.reserve(f.size);
  std::uint32_t x = seed | 1;
  while (s.size() < f.size) {
    switch (f.kind) {
      case 0:
        s += kWords[Next(x) % (sizeof kWords / sizeof *kWords)];
        break;
      case 1: {
        // Opcode-like runs: a small alphabet with repeats, some noise.
        const std::uint32_t r = Next(x);
        const int run = 1 + static_cast<int>(r % 6);
        for (int i = 0; i < run; ++i) s += static_cast<char>((r >> 8) % 24);
        s += static_cast<char>(r >> 24);
        break;
      }
      default:
        for (int i = 0; i < 4; ++i) s += static_cast<char>(Next(x) >> 24);
    }
  }
  s.resize(f.size);
  return s;
}

// `count` files of about `total` bytes in `dirs` folders; sizes spread over
// two orders of magnitude, a few large ones, as real applications have.
Payload MakePayload(const char* name, int count, std::uint64_t total, int dirs,
                    const std::vector<const char*>& folders) {
  Payload p{name, {}, 0};
  std::uint32_t x = 12345u + static_cast<std::uint32_t>(count);
  std::vector<double> weights;
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t r = Next(x) % 100;
    const double w = r < 60 ? 1 + r % 8 : r < 92 ? 10 + r % 30 : 80 + (r % 8) * 40;
    weights.push_back(w);
    sum += w;
  }
  static const char* const kExt[3][3] = {
      {".txt", ".xml", ".ini"}, {".dll", ".exe", ".ocx"}, {".png", ".jpg", ".cab"}};
  for (int i = 0; i < count; ++i) {
    const std::uint32_t r = Next(x);
    const int kind = r % 10 < 4 ? 0 : r % 10 < 8 ? 1 : 2;
    const std::string folder =
        std::string(folders[r % folders.size()]) + "\\" + std::to_string(i % dirs);
    PayloadFile f;
    f.size = static_cast<std::size_t>(static_cast<double>(total) * weights[i] / sum);
    f.kind = kind;
    f.rel = folder + "\\file" + std::to_string(i) + kExt[kind][(r >> 8) % 3];
    p.bytes += f.size;
    p.files.push_back(std::move(f));
  }
  // A setup lists its files folder by folder, as the author's source tree has them.
  std::stable_sort(p.files.begin(), p.files.end(), [](const PayloadFile& a, const PayloadFile& b) {
    return a.rel.substr(0, a.rel.rfind('\\')) < b.rel.substr(0, b.rel.rfind('\\'));
  });
  return p;
}

// ---- Machine and setup ----

struct Bench {
  fs::path root;           // host folder of everything
  fs::path machine;        // machine root
  fs::path setup_program;  // the built Setup, beside this program
  fs::path drive_c() const { return machine / "drives" / "c"; }
};

fs::path HostOf(const Bench& b, const std::string& win) {
  std::string rel = win.substr(3);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return b.drive_c() / rel;
}

void WriteHostFile(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The files on the host (for tar) and the setup in C:\setup-<name>, with a
// few INI and registry entries as real setups have; `failing` adds a last
// registry entry that cannot be written, so the run rolls back.
void BuildSetup(const Bench& b, const Payload& p, bool failing, const std::string& dir_name) {
  mksetup::TSetupProject project = mksetup::DefaultProject();
  project.Header.AppId = std::string("Bench") + p.name;
  project.Header.AppName = project.Header.AppId;
  project.Header.AppVerName = project.Header.AppId + " 1.0";
  const fs::path files_dir = b.root / "files" / p.name;
  const bool write_files = !fs::exists(files_dir);
  std::uint32_t seed = 7;
  platform::SYSTEMTIME st;
  st.wYear = 2003, st.wMonth = 4, st.wDay = 5, st.wHour = 6, st.wMinute = 7, st.wSecond = 8;
  platform::FILETIME build_time;
  platform::SystemTimeToFileTime(&st, &build_time);
  for (const PayloadFile& f : p.files) {
    auto& e = project.Add<setup::TFileEntryRec>(setup::seFile);
    e.MinVersion = {0x04000000u, 0x04000000u, 0};
    e.DestName = "{app}\\" + f.rel;
    e.LocationEntry = static_cast<std::int32_t>(project.Files.size());
    mksetup::TFilePayload payload;
    payload.Data = Content(f, ++seed);
    payload.Location.TimeStamp = build_time;
    if (write_files) {
      std::string rel = f.rel;
      std::replace(rel.begin(), rel.end(), '\\', '/');
      WriteHostFile(files_dir / rel, payload.Data);
    }
    project.Files.push_back(std::move(payload));
  }
  for (int i = 0; i < 5; ++i) {
    auto& r = project.Add<setup::TRegistryEntryRec>(setup::seRegistry);
    r.MinVersion = {0x04000000u, 0x04000000u, 0};
    r.RootKey = platform::HKEY_CURRENT_USER;
    r.Subkey = "Software\\Bench\\" + project.Header.AppId;
    r.ValueName = "Value" + std::to_string(i);
    r.ValueData = "{app}\\bin";
    r.Typ = setup::rtString;
    r.Options.Include(setup::rgUninsDeleteEntireKey);
  }
  auto& ini = project.Add<setup::TIniEntryRec>(setup::seIni);
  ini.MinVersion = {0x04000000u, 0x04000000u, 0};
  ini.Filename = "{app}\\settings.ini";
  ini.Section = "Paths";
  ini.Entry = "Root";
  ini.Value = "{app}";
  ini.Options.Include(setup::ieHasValue);
  if (failing) {
    auto& bad = project.Add<setup::TRegistryEntryRec>(setup::seRegistry);
    bad.MinVersion = {0x04000000u, 0x04000000u, 0};
    bad.RootKey = platform::HKEY_PERFORMANCE_DATA;
    bad.Subkey = "Fails";
    bad.ValueName = "v";
    bad.ValueData = "x";
    bad.Typ = setup::rtString;
  }
  mksetup::WriteSetupFolder(project, b.drive_c() / dir_name, b.setup_program);
}

// ---- Phases ----

// Loads a setup of the machine as start-up would, with the run's globals.
void LoadSetup(const Bench& b, const std::string& setup_dir, const std::string& app_dir) {
  platform::UseMachine(b.machine);
  setup::GetWindowsVersion();
  setup::SourceDir = setup_dir;
  setup::LoadSetupData(setup_dir + "\\SETUP.0", 0, false);
  setup::LoadSetupMessages(setup_dir + "\\SETUP.MSG", 0, platform::FILE_SHARE_READ);
  setup::InitWinAndSystemDirs();
  setup::SetupHeader.InstallMode = setup::imVerySilent;
  setup::ChosenDirValue = app_dir;
  setup::IsAdmin = true;
}

// Notes when the registry step starts: the rollback's time is what follows.
class TimingProgress : public setup::TNullInstallProgress {
 public:
  void SetStatus(const std::string& text) override {
    if (text == setup::SetupMessages[setup::msgStatusCreateRegistryEntries])
      registry_step = std::chrono::steady_clock::now();
  }
  std::chrono::steady_clock::time_point registry_step{};
};

bench::PhaseOutcome Install(const Bench& b, const std::string& setup_dir,
                            const std::string& app_dir, bool expect_rollback) {
  return bench::RunPhaseInChild(
      [&] { LoadSetup(b, setup_dir, app_dir); },
      [&] {
        TimingProgress progress;
        const auto outcome = setup::PerformInstall(progress);
        const auto end = std::chrono::steady_clock::now();
        const bool rolled_back = outcome == setup::TInstallOutcome::RolledBack;
        if (rolled_back != expect_rollback)
          throw std::runtime_error(rolled_back ? "the install failed" : "no rollback happened");
        bench::PhaseOutput out;
        // Microseconds of the rollback, in `bytes`.
        out.bytes = static_cast<std::uint64_t>(
            std::chrono::duration<double, std::micro>(end - progress.registry_step).count());
        return out;
      });
}

// The plain inflate loop: each file's stream read from the slice and inflated
// into its file, folders made as needed.
bench::PhaseOutcome InflateLoop(const Bench& b, const std::string& setup_dir, const fs::path& out) {
  return bench::RunPhaseInChild(
      [&] { LoadSetup(b, setup_dir, "C:\\unused"); },
      [&] {
        const fs::path slice = HostOf(b, setup_dir + "\\SETUP-1.bin");
        FILE* in = std::fopen(slice.c_str(), "rb");
        if (!in) throw std::runtime_error("cannot open " + slice.string());
        std::vector<unsigned char> src(65536), dst(65536);
        bench::PhaseOutput result;
        const auto& files = setup::EntryLists[setup::seFile];
        for (const auto& e : files) {
          const auto& f = static_cast<const setup::TFileEntryRec&>(*e);
          const auto& loc = setup::EntryAt<setup::TFileLocationRec>(
              setup::seFileLocation, static_cast<std::size_t>(f.LocationEntry));
          std::string rel = f.DestName.substr(6);  // after "{app}\"
          std::replace(rel.begin(), rel.end(), '\\', '/');
          const fs::path dest = out / rel;
          fs::create_directories(dest.parent_path());
          FILE* o = std::fopen(dest.c_str(), "wb");
          if (!o) throw std::runtime_error("cannot write " + dest.string());
          std::fseek(in, loc.StartOffset + 4, SEEK_SET);
          z_stream z{};
          inflateInit(&z);
          std::int64_t left = loc.CompressedSize;
          int rc = Z_OK;
          while (rc != Z_STREAM_END) {
            if (z.avail_in == 0 && left > 0) {
              const std::size_t want =
                  static_cast<std::size_t>(std::min<std::int64_t>(left, 65536));
              z.avail_in = static_cast<uInt>(std::fread(src.data(), 1, want, in));
              z.next_in = src.data();
              left -= z.avail_in;
            }
            z.next_out = dst.data();
            z.avail_out = static_cast<uInt>(dst.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error("inflate failed");
            std::fwrite(dst.data(), 1, dst.size() - z.avail_out, o);
          }
          result.bytes += z.total_out;
          inflateEnd(&z);
          std::fclose(o);
        }
        std::fclose(in);
        return result;
      });
}

struct ExecOutcome {
  double wall = 0, cpu = 0;
  long maxrss_kb = 0;
};

// Runs `argv` under GNU time and waits: any process started from this one
// inherits this one's peak resident set, so GNU time, started from here,
// starts the program and reads the program's own peak. `exit_code` gets the
// program's exit status.
ExecOutcome Spawn(std::vector<std::string> argv, const fs::path& rss_file, int& exit_code) {
  std::vector<std::string> all = {"/usr/bin/time", "-f", "%M", "-o", rss_file.string()};
  all.insert(all.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (std::string& a : all) args.push_back(a.data());
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ExecOutcome r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  // wait4's figures include the program's own children (tar's gzip).
  r.cpu = sec(usage.ru_utime) + sec(usage.ru_stime);
  // "Command exited with non-zero status N" may come first: the last word.
  std::ifstream rss(rss_file);
  std::string word, last;
  while (rss >> word) last = word;
  r.maxrss_kb = std::atol(last.c_str());
  if (r.maxrss_kb <= 0) throw std::runtime_error("no peak from /usr/bin/time");
  return r;
}

ExecOutcome Tar(const fs::path& archive, const fs::path& out) {
  fs::create_directories(out);
  int code = 0;
  ExecOutcome r = Spawn({"tar", "-xzf", archive.string(), "-C", out.string()},
                        out.parent_path() / "tar-rss.txt", code);
  if (code != 0) throw std::runtime_error("tar failed");
  return r;
}

// The real Setup beside the setup's files, very silent, into `app_dir`.
ExecOutcome RunSetupProgram(const Bench& b, const std::string& setup_dir,
                            const std::string& app_dir, int expected_code) {
  int code = 0;
  ExecOutcome r =
      Spawn({HostOf(b, setup_dir + "\\Setup").string(), "/VERYSILENT", "/DIR=" + app_dir},
            b.root / "setup-rss.txt", code);
  if (code != expected_code)
    throw std::runtime_error("Setup ended with " + std::to_string(code) + ", not " +
                             std::to_string(expected_code));
  return r;
}

void RemoveAll(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Best {
  double wall = 1e99, cpu = 1e99;
  long rss_kb = 0;
  void Add(double w, double c, long kb) {
    wall = std::min(wall, w);
    cpu = std::min(cpu, c);
    rss_kb = std::max(rss_kb, kb);
  }
};

void Row(const char* what, const Best& b) {
  std::printf("  %-38s wall %7.2f s  cpu %7.2f s  peak RSS %8ld KB\n", what, b.wall, b.cpu,
              b.rss_kb);
}

void Ratio(const char* what, double ours, double ref, const char* target) {
  std::printf("  %-38s %5.2fx   (target %s)\n", what, ours / ref, target);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path made;  // removed on the way out unless kept
  bool keep = false;
  try {
    const Options opt = ParseOptions(argc, argv);
    bench::IgnoreBrokenPipe();
    setenv("KOVO_MSGBOX", "default", 1);  // the failing run's boxes answer by default (Abort)
    const char* tmp = std::getenv("TMPDIR");
    Bench b;
    b.root = !opt.reuse.empty()
                 ? fs::path(opt.reuse)
                 : fs::path(tmp ? tmp : "/tmp") / ("kovo-bench-install-" + bench::ProcessTag());
    b.machine = b.root / "machine";
    keep = opt.keep;
    made = b.root;
    b.setup_program = fs::read_symlink("/proc/self/exe").parent_path() / "Setup";
    if (!fs::exists(b.setup_program))
      throw std::runtime_error(b.setup_program.string() + " is missing: build Setup first");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const bool reusing = !opt.reuse.empty() && fs::exists(b.machine);
    if (!reusing) {
      RemoveAll(b.root);
      platform::CreateStandardMachine(b.machine, {});
    }
    setenv("KOVO_MACHINE", b.machine.c_str(), 1);
    platform::UseMachine(b.machine);

    const std::uint64_t mib = 1024 * 1024;
    Payload payloads[] = {
        MakePayload("large", 2000 * opt.scale / 100, 200 * mib * opt.scale / 100, 40,
                    {"bin", "lib", "data", "pictures", "docs"}),
        MakePayload("small", 20000 * opt.scale / 100, 100 * mib * opt.scale / 100, 400,
                    {"res", "locale", "help", "icons", "scripts"}),
    };
    std::printf("bench-install: load %s, %d repeats\n", LoadAverage().c_str(), opt.repeats);
    for (Payload& p : payloads) {
      if (reusing || (!opt.only.empty() && opt.only != p.name)) continue;
      std::printf("building the %s payload: %zu files, %.1f MiB ...\n", p.name, p.files.size(),
                  static_cast<double>(p.bytes) / static_cast<double>(mib));
      std::fflush(stdout);
      BuildSetup(b, p, false, std::string("setup-") + p.name);
      if (std::string(p.name) == "small")
        BuildSetup(b, p, true, std::string("setup-") + p.name + "-failing");
      const fs::path archive = b.root / (std::string(p.name) + ".tgz");
      const std::string cmd =
          "tar -czf '" + archive.string() + "' -C '" + (b.root / "files" / p.name).string() + "' .";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("tar -czf failed");
      RemoveAll(b.root / "files" / p.name);
    }

    for (Payload& p : payloads) {
      if (!opt.only.empty() && opt.only != p.name) continue;
      const std::string name = p.name;
      const std::string setup_dir = "C:\\setup-" + name;
      Best ours, tar, inflate, failing, rollback_install, rollback, remove;
      for (int r = 0; r < opt.repeats; ++r) {
        const std::string app = "C:\\Bench\\" + name + std::to_string(r);
        const ExecOutcome o = RunSetupProgram(b, setup_dir, app, 0);
        ours.Add(o.wall, o.cpu, o.maxrss_kb);
        // Deleting fresh files costs what it costs on this file system: the
        // reference for the rollback.
        int rm_code = 0;
        const ExecOutcome rm =
            Spawn({"rm", "-rf", HostOf(b, app).string()}, b.root / "rm-rss.txt", rm_code);
        if (rm_code != 0) throw std::runtime_error("rm -rf failed");
        remove.Add(rm.wall, rm.cpu, rm.maxrss_kb);

        const fs::path tar_out = b.root / ("tar-" + name);
        const ExecOutcome t = Tar(b.root / (name + ".tgz"), tar_out);
        tar.Add(t.wall, t.cpu, t.maxrss_kb);
        RemoveAll(tar_out);

        const fs::path inf_out = b.root / ("inflate-" + name);
        bench::PhaseOutcome i = InflateLoop(b, setup_dir, inf_out);
        if (!i.ok) throw std::runtime_error("inflate loop: " + i.error);
        if (i.output.bytes != p.bytes) throw std::runtime_error("inflate loop: wrong size");
        inflate.Add(i.wall_seconds, i.cpu_seconds, i.peak_growth_kb);
        RemoveAll(inf_out);

        if (name == "small") {
          const ExecOutcome whole = RunSetupProgram(b, setup_dir + "-failing", app + "-failing", 3);
          failing.Add(whole.wall, whole.cpu, whole.maxrss_kb);
          bench::PhaseOutcome f = Install(b, setup_dir + "-failing", app + "-failing", true);
          if (!f.ok) throw std::runtime_error("failing install: " + f.error);
          const double rb = static_cast<double>(f.output.bytes) / 1e6;
          rollback.Add(rb, rb, f.peak_growth_kb);
          rollback_install.Add(f.wall_seconds - rb, f.wall_seconds - rb, f.peak_growth_kb);
          if (fs::exists(HostOf(b, app + "-failing")))
            throw std::runtime_error("the rollback left the application folder");
        }
      }
      std::printf("\n%s payload: %zu files, %.1f MiB (load now %s)\n", name.c_str(), p.files.size(),
                  static_cast<double>(p.bytes) / static_cast<double>(mib), LoadAverage().c_str());
      Row("Setup /VERYSILENT", ours);
      Row("tar -xzf", tar);
      Row("zlib inflate loop", inflate);
      Ratio("ours / tar (wall)", ours.wall, tar.wall, name == "large" ? "<= 0.6" : "<= 1.0");
      Ratio("ours / inflate loop (wall)", ours.wall, inflate.wall,
            name == "large" ? "<= 1.25" : "-");
      if (name == "small") {
        Row("Setup /VERYSILENT failing at the end", failing);
        std::printf("  in process (PerformInstall), the failing run split at its failure:\n");
        Row("  install until it fails", rollback_install);
        Row("  rollback", rollback);
        Row("rm -rf of the installed files", remove);
        Ratio("rollback / install until it fails", rollback.wall, rollback_install.wall, "<= 0.5");
        Ratio("rollback / rm -rf (wall)", rollback.wall, remove.wall, "-");
      }
    }
    if (!opt.keep) RemoveAll(b.root);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-install: %s\n", e.what());
    if (!keep && !made.empty()) RemoveAll(made);
    return 1;
  }
}
