/*
 * Turns a file-location record into a finished file: it finds and opens the slice or loader file,
 * seeks to the stream, and lets InflateData pull bytes through ReadProc and push the result
 * through WriteProc. The two callbacks share a TFileExtractState, and ReadProc moves on to the
 * next slice when one runs out. Sizes and checksum are compared before the file is stamped.
 * Between KeepSourceOpen(true) and KeepSourceOpen(false) the source stays open in a file-wide
 * variable, so extractions share it and must not overlap. The temporary-file functions at the end
 * run the same path and turn errors into false.
 */
#include "install/file_extraction.h"

#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/time.h"
#include "startup/command_line.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/inflate_data.h"
#include "startup/messages.h"
#include "startup/path_functions.h"
#include "startup/services.h"
#include "startup/setup_data.h"
#include "startup/source_stream_file.h"
#include "startup/zlib_errors.h"

namespace setup {

ESourceIsCorrupted::ESourceIsCorrupted(const char* Reason)
    : Exception(SetupMessages[msgSourceIsCorrupted], Reason) {}

EFileIOError::EFileIOError(platform::DWORD code) : Exception(SystemErrorText(code)), code_(code) {}

std::string SliceDir;

namespace {

[[noreturn]] void RaiseLastError() { throw EFileIOError(platform::GetLastError()); }

// The open source file of one extraction: closed exactly once.
class TSource {
 public:
  ~TSource() { Close(); }
  void Open(const std::string& filename) {
    // Reopening on the same object is allowed; ReadProc and the kept source rely on it.
    Close();
    handle_ =
        platform::CreateFileA(filename.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                              nullptr, platform::OPEN_EXISTING, 0, nullptr);
    if (handle_ == platform::INVALID_HANDLE_VALUE) {
      // Null is the one "closed" value Close tests for, so the system's own invalid value must not
      // stay in the field.
      handle_ = nullptr;
      RaiseLastError();
    }
  }
  void Close() {
    if (handle_) platform::CloseHandle(handle_);
    handle_ = nullptr;
  }
  std::size_t Read(void* buffer, std::size_t count) {
    platform::DWORD n = 0;
    if (!platform::ReadFile(handle_, buffer, static_cast<platform::DWORD>(count), &n, nullptr))
      RaiseLastError();
    return n;
  }
  void Seek(std::int64_t pos) {
    platform::LONG high = static_cast<platform::LONG>(pos >> 32);
    // The low half of a valid position may equal INVALID_SET_FILE_POINTER. Only the last error
    // tells that from a failure, so it is cleared first.
    platform::SetLastError(platform::ERROR_SUCCESS);
    if (platform::SetFilePointer(handle_, static_cast<platform::LONG>(pos & 0xFFFFFFFF), &high,
                                 platform::FILE_BEGIN) == platform::INVALID_SET_FILE_POINTER &&
        platform::GetLastError() != platform::ERROR_SUCCESS)
      RaiseLastError();
  }
  std::int64_t Size() {
    platform::DWORD high = 0;
    platform::SetLastError(platform::ERROR_SUCCESS);
    platform::DWORD low = platform::GetFileSize(handle_, &high);
    if (low == platform::INVALID_FILE_SIZE && platform::GetLastError() != platform::ERROR_SUCCESS)
      RaiseLastError();
    // The halves are joined in 64 bits: high 1 and low 5 give 4294967301.
    return static_cast<std::int64_t>(high) << 32 | low;
  }
  // Reads exactly `count` bytes; false when the file ends first.
  bool ReadFull(void* buffer, std::size_t count) {
    auto* p = static_cast<char*>(buffer);
    // A read may return less than was asked, so it is repeated; 0 bytes means the end of the file.
    while (count > 0) {
      std::size_t n = Read(p, count);
      if (n == 0) return false;
      p += n;
      count -= n;
    }
    return true;
  }

 private:
  platform::HANDLE handle_ = nullptr;
};

// Must run right after Open, with the position at 0. It leaves the position just behind the 12
// header bytes, where a stream continued from the previous slice goes on.
void CheckSliceHeader(TSource& source) {
  char id[sizeof(DiskSliceID)];
  if (!source.ReadFull(id, sizeof(id)) || std::memcmp(id, DiskSliceID, sizeof(id)) != 0)
    throw ESourceIsCorrupted("slice id mismatch");
  std::uint8_t size_bytes[4];
  if (!source.ReadFull(size_bytes, 4)) throw ESourceIsCorrupted("slice header truncated");
  // The size is stored low byte first: 00 00 10 00 is 0x100000, or 1048576. The top byte is
  // widened to unsigned before its shift, as 24 places could reach the sign bit of an int.
  std::int64_t stored =
      static_cast<std::int32_t>(size_bytes[0] | size_bytes[1] << 8 | size_bytes[2] << 16 |
                                static_cast<std::uint32_t>(size_bytes[3]) << 24);
  if (stored != source.Size()) throw ESourceIsCorrupted("slice size mismatch");
}

// Reaches both callbacks as InflateData's untyped `data` pointer. BytesLeft counts compressed
// bytes down and BytesWritten counts inflated bytes up. The object belongs to one ExtractFileData
// call.
struct TFileExtractState {
  TSource* source;
  const TExtractProgress* progress;
  std::int32_t CurSlice;
  std::int32_t LastSlice;
  std::int32_t BytesLeft;
  std::int32_t ExpectedSize;
  std::int32_t BytesWritten;
  platform::HANDLE dest;
};

// Delivers up to `count` compressed bytes but not more than the stream has left, so the inflater
// cannot run into the next file's data. Once BytesLeft is 0 it returns 0.
std::size_t ReadProc(void* buffer, std::size_t count, void* data) {
  auto& st = *static_cast<TFileExtractState*>(data);
  std::size_t want = count < static_cast<std::size_t>(st.BytesLeft)
                         ? count
                         : static_cast<std::size_t>(st.BytesLeft);
  const std::size_t delivered = want;
  auto* p = static_cast<char*>(buffer);
  while (want > 0) {
    std::size_t n = st.source->Read(p, want);
    st.BytesLeft -= static_cast<std::int32_t>(n);
    // A short read means the slice has ended. With 100 bytes wanted and 30 read, the other 70 are
    // taken from the next slice and the inflater sees one unbroken block.
    if (n == want) break;
    want -= n;
    p += n;
    // The stream continues in the next slice, right after its header.
    if (st.CurSlice >= st.LastSlice) throw ESourceIsCorrupted("stream beyond last slice");
    st.source->Close();
    ++st.CurSlice;
    st.source->Open(FindSliceFile(st.CurSlice));
    CheckSliceHeader(*st.source);
  }
  if (st.progress) {
    // Reported in compressed bytes, and after the block is complete. `process_events` may raise
    // EAbort, which leaves through InflateData and ends the extraction.
    if (st.progress->update) st.progress->update(static_cast<std::int64_t>(delivered));
    if (st.progress->process_events) st.progress->process_events();
  }
  return delivered;
}

std::size_t WriteProc(const void* buffer, std::size_t count, void* data) {
  auto& st = *static_cast<TFileExtractState*>(data);
  // Tested before writing, so a damaged stream cannot fill the disk beyond the recorded size. The
  // sum is made in 64 bits because BytesWritten plus `count` could overflow 32.
  if (static_cast<std::int64_t>(st.BytesWritten) + static_cast<std::int64_t>(count) >
      st.ExpectedSize)
    throw ESourceIsCorrupted("output beyond original size");
  platform::DWORD written = 0;
  if (!platform::WriteFile(st.dest, buffer, static_cast<platform::DWORD>(count), &written, nullptr))
    RaiseLastError();
  // A short write can be reported as success, so the amount is compared too and given an error
  // code of its own.
  if (written != count) throw EFileIOError(platform::ERROR_WRITE_FAULT);
  st.BytesWritten += static_cast<std::int32_t>(count);
  return count;
}

}  // namespace

std::string SliceFileName(int slice) {
  return SetupHeader.BaseFilename + "-" + std::to_string(slice) + ".bin";
}

std::string FindSliceFile(int slice) {
  const std::string name = SliceFileName(slice);
  const std::string sub = "..\\DISK" + std::to_string(slice) + "\\" + name;
  // Before the copy step has set SliceDir it is empty; a bare name would then
  // pick up whatever lies in the current directory.
  const bool have_slice_dir = !SliceDir.empty();
  // Order matters: the first existing file wins. An empty candidate stands for a place that cannot
  // be tried yet and is skipped below.
  const std::string candidates[] = {
      have_slice_dir ? AddBackslash(SliceDir) + name : "",
      AddBackslash(SourceDir) + name,
      have_slice_dir ? platform::GetFullPathName(AddBackslash(SliceDir) + sub) : "",
      platform::GetFullPathName(AddBackslash(SourceDir) + sub),
  };
  for (const std::string& c : candidates)
    if (!c.empty() && FileExists(c)) return c;
  // The prompt starts from SourceDir and may change `path`. The folder chosen is remembered in
  // SliceDir, so the next slice is looked for there first.
  std::string path = SourceDir;
  if (!Services().Disks.SelectDisk(slice, name, path)) throw EAbort();
  SliceDir = path;
  return AddBackslash(path) + name;
}

void CopyExternalFile(platform::HANDLE source, platform::HANDLE dest,
                      const TExtractProgress* progress) {
  std::vector<char> buffer(32768);
  for (;;) {
    platform::DWORD n = 0;
    if (!platform::ReadFile(source, buffer.data(), static_cast<platform::DWORD>(buffer.size()), &n,
                            nullptr))
      RaiseLastError();
    // A successful read of 0 bytes is the end of the file.
    if (n == 0) return;
    platform::DWORD written = 0;
    if (!platform::WriteFile(dest, buffer.data(), n, &written, nullptr)) RaiseLastError();
    if (written != n) throw EFileIOError(platform::ERROR_WRITE_FAULT);
    if (progress) {
      if (progress->update) progress->update(n);
      if (progress->process_events) progress->process_events();
    }
  }
}

void SetFileTimeFromLocal(platform::HANDLE file, const platform::FILETIME& local_time) {
  platform::FILETIME utc;
  if (!platform::LocalFileTimeToFileTime(&local_time, &utc)) RaiseLastError();
  // The null in the middle leaves the last-access time alone.
  if (!platform::SetFileTime(file, &utc, nullptr, &utc)) RaiseLastError();
}

namespace {

// The source the last extraction read, kept open while the copy step asks for
// it: reopening and rechecking a slice for every file costs more than a small
// file itself. `slice` is the slice number (0 in loader mode).
struct TKeptSource {
  bool wanted = false;
  bool open = false;
  std::int32_t slice = 0;
  TSource source;
} g_kept;

// Both parts go together: `open` left true after the close would let the next extraction seek on a
// closed handle.
void DropKeptSource() {
  g_kept.source.Close();
  g_kept.open = false;
}

}  // namespace

// True opens nothing by itself; the next extraction fills the kept source. False must follow when
// the run of extractions is over, or the file stays open.
void KeepSourceOpen(bool keep) {
  g_kept.wanted = keep;
  if (!keep) DropKeptSource();
}

void ExtractFileData(const TFileLocationRec& location, platform::HANDLE dest,
                     const TExtractProgress* progress) {
  // Negative sizes can only be damage; the read callback would take every
  // later byte as the stream and its count of bytes left would overflow.
  if (location.CompressedSize < 0 || location.OriginalSize < 0)
    throw ESourceIsCorrupted("negative size");
  // An offset of 0 means there is no loader file, so the data lies in slices.
  const bool in_slices = SetupLdrFileDataOffset == 0;
  const std::int32_t first = in_slices ? location.FirstSlice : 0;
  // Used when nothing is to be kept; its destructor closes it on whichever way the function is
  // left.
  TSource own;
  TSource& source = g_kept.wanted ? g_kept.source : own;
  // The kept source stands at the slice where the last stream ended. After a file spanning slices
  // 1 and 2, a file starting in 2 reuses it, while one starting in 1 opens slice 1 again.
  if (!g_kept.wanted || !g_kept.open || g_kept.slice != first) {
    // Cleared until the open and the header check have both succeeded, so a failure between them
    // is not taken for a usable source next time.
    g_kept.open = false;
    source.Open(in_slices ? FindSliceFile(first) : SetupLdrOriginalFilename);
    if (in_slices) CheckSliceHeader(source);
    g_kept.open = g_kept.wanted;
    g_kept.slice = first;
  }
  // Whatever fails from here leaves the source in an unknown place.
  struct TDropOnError {
    bool done = false;
    ~TDropOnError() {
      if (!done) DropKeptSource();
    }
  } drop;
  // StartOffset counts from the start of the slice, or from the data offset inside the loader
  // file. That offset is 0 for slices, so one sum serves both.
  source.Seek(static_cast<std::int64_t>(SetupLdrFileDataOffset) + location.StartOffset);
  char id[sizeof(ZlibDataID)];
  if (!source.ReadFull(id, sizeof(id)) || std::memcmp(id, ZlibDataID, sizeof(id)) != 0)
    throw ESourceIsCorrupted("zlib data id mismatch");

  TFileExtractState state{&source,
                          progress,
                          location.FirstSlice,
                          location.LastSlice,
                          location.CompressedSize,
                          location.OriginalSize,
                          0,
                          dest};
  std::uint32_t checksum = 0;
  bool complete;
  try {
    complete = InflateData(ReadProc, WriteProc, &state, checksum);
  } catch (const EZlibDataError& e) {
    throw ESourceIsCorrupted(e.Reason());
  } catch (const EZlibInternalError&) {
    // A stream cut short (the slices end before it does) is damaged data too.
    throw ESourceIsCorrupted("stream cut short");
  }
  // WriteProc stops output that is too long; this finds output that is too short.
  if (!complete || state.BytesWritten != location.OriginalSize)
    throw ESourceIsCorrupted("output shorter than original size");
  if (checksum != location.Adler32) throw ESourceIsCorrupted("adler-32 mismatch");
  // Set before the stamping, since a failure to set the times says nothing against the source.
  drop.done = true;
  if (g_kept.wanted)
    g_kept.slice = state.CurSlice;
  else
    source.Close();
  SetFileTimeFromLocal(dest, location.TimeStamp);
}

bool ExtractTemporaryFile(const TFileEntryRec& entry, const TFileLocationRec& location) {
  std::string dest_name;
  platform::HANDLE dest = platform::INVALID_HANDLE_VALUE;
  try {
    dest_name = ExpandConst("{tmp}\\") + PathExtractName(entry.DestName);
    dest = platform::CreateFileA(dest_name.c_str(), platform::GENERIC_WRITE, 0, nullptr,
                                 platform::CREATE_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    // Returned without the cleanup below: nothing was created, and a file already there under this
    // name is left alone.
    if (dest == platform::INVALID_HANDLE_VALUE) return false;
    ExtractFileData(location, dest, nullptr);
    platform::BOOL closed = platform::CloseHandle(dest);
    // Cleared before the result is looked at, so the handler below does not close the handle a
    // second time.
    dest = platform::INVALID_HANDLE_VALUE;
    if (!closed) throw EFileIOError(platform::GetLastError());
    // The attributes are added after the close, to those the file has. A failure here is ignored,
    // as the contents are complete.
    platform::DWORD attr = platform::GetFileAttributesA(dest_name.c_str());
    if (attr != platform::INVALID_FILE_ATTRIBUTES)
      platform::SetFileAttributesA(dest_name.c_str(),
                                   attr | static_cast<platform::DWORD>(entry.Attribs));
    return true;
  } catch (const std::exception&) {
    if (dest != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(dest);
    // A half-written file must not pass for the real one.
    if (!dest_name.empty()) platform::DeleteFileA(dest_name.c_str());
    return false;
  }
}

// Walks the file entries and not the names, so a name that matches no entry is passed over and an
// empty list gives true.
bool ExtractTemporaryFiles(const std::string& names) {
  std::vector<std::string> wanted;
  for (const std::string& n : ParseCommaList(names)) wanted.push_back(UpperCaseAnsi(n));
  const auto& locations = EntryLists[seFileLocation];
  for (const auto& e : EntryLists[seFile]) {
    const auto& file = static_cast<const TFileEntryRec&>(*e);
    // External files have no stored data, and an index outside the list cannot be followed.
    if (file.LocationEntry < 0 || static_cast<std::size_t>(file.LocationEntry) >= locations.size())
      continue;
    const std::string name = UpperCaseAnsi(PathExtractName(file.DestName));
    bool listed = false;
    for (const std::string& w : wanted) listed = listed || w == name;
    if (!listed) continue;
    const auto& location = static_cast<const TFileLocationRec&>(
        *locations[static_cast<std::size_t>(file.LocationEntry)]);
    if (!ExtractTemporaryFile(file, location)) return false;
  }
  return true;
}

}  // namespace setup
