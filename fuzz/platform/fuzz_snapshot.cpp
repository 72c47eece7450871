// Fuzzes the snapshot loader. Any file is either refused with SnapshotError
// or loaded; a loaded snapshot must save and load back to the same records,
// and compared with itself must show no change.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_machine.h"
#include "platform/snapshot.h"

namespace {

std::filesystem::path g_input, g_saved;

// Records are matched by index, so the same records in another order count as a change. The size
// checks come first because both loops index b by the length of a.
bool Same(const platform::Snapshot& a, const platform::Snapshot& b) {
  if (a.files.size() != b.files.size() || a.keys != b.keys || a.values.size() != b.values.size())
    return false;
  for (size_t i = 0; i < a.files.size(); ++i) {
    const platform::SnapshotFile &x = a.files[i], &y = b.files[i];
    if (x.path != y.path || x.directory != y.directory || x.size != y.size ||
        x.sha256 != y.sha256 || x.attributes != y.attributes || x.write_time != y.write_time)
      return false;
  }
  for (size_t i = 0; i < a.values.size(); ++i) {
    const platform::SnapshotValue &x = a.values[i], &y = b.values[i];
    if (x.key != y.key || x.value.name != y.value.name || x.value.type != y.value.type ||
        x.value.data != y.value.data)
      return false;
  }
  return true;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_snapshot: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path root = kovo_fuzz::UseFuzzMachine("snapshot");
  g_input = root / "input.snapshot";
  g_saved = root / "saved.snapshot";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The stream is a temporary destroyed at the end of this statement, so the bytes are flushed and
  // the file is closed before LoadSnapshot opens it.
  std::ofstream(g_input, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  platform::Snapshot loaded;
  try {
    loaded = platform::LoadSnapshot(g_input);
  } catch (const platform::SnapshotError&) {
    return 0;
  }
  platform::Snapshot again;
  // The loader has already accepted these records, so a SnapshotError from here on is a failure
  // and not a normal refusal.
  try {
    platform::SaveSnapshot(loaded, g_saved);
    again = platform::LoadSnapshot(g_saved);
  } catch (const platform::SnapshotError& e) {
    Fail(std::string("a loaded snapshot does not save and load back: ") + e.what());
  }
  if (!Same(loaded, again)) Fail("save and load changed the snapshot");
  if (!platform::DiffSnapshots(loaded, loaded).empty()) Fail("a snapshot differs from itself");
  const platform::Snapshot empty;
  // Both sides are bools: the diff must be empty exactly when all three lists are. With one key
  // and no files or values the right side is false, so an empty diff gives true != false and
  // fails.
  if (platform::DiffSnapshots(empty, loaded).empty() !=
      (loaded.files.empty() && loaded.keys.empty() && loaded.values.empty()))
    Fail("a non-empty snapshot shows no change against an empty one");
  // The opposite direction is run only to see that it finishes; its result is not checked.
  platform::DiffSnapshots(loaded, empty);
  return 0;
}
