/*
 * Builds a setup project from JSON text: LoadManifest reads the file, and ParseManifest settles
 * the code page, starts from DefaultProject and hands each top-level key to the reader for its
 * section. Record sections go through ApplyFields, which looks each key up in a table generated
 * from the record's layout, so a field described there becomes a manifest key without code here.
 * Keys that are not plain fields, such as Code or Source, reach a handler passed in by the section
 * reader. Errors are thrown at the first bad value through a TManifestContext, which adds the
 * file, line and key path, so a project is returned only when the whole text was accepted.
 */
#include "manifest.h"

#include <zlib.h>

#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>

#include "json_source.h"
#include "manifest_error.h"
#include "manifest_values.h"
#include "startup/record_layout.h"

namespace mksetup {

using nlohmann::json;
using namespace setup;

namespace {

// How one key of a record is read.
template <typename R>
using TSetter = std::function<void(R&, const json&, const TJsonPointer&, const TManifestContext&)>;
// Maps a manifest key, spelled exactly like the field name, to the function that checks its value
// and stores it.
template <typename R>
using TFieldTable = std::map<std::string, TSetter<R>>;

// Reads a key of the record's field `f` by the field's kind; empty for the
// counts, which the writer fills in.
template <typename R>
TSetter<R> SetterFor(const TField<R>& f) {
  // The range is checked in signed 64 bits before the cast, so a negative Int32 reaches f.Set
  // sign-extended: -1 arrives as 0xFFFFFFFFFFFFFFFF.
  auto integer = [f](std::int64_t min, std::int64_t max) -> TSetter<R> {
    return [f, min, max](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
      f.Set(r, static_cast<std::uint64_t>(AsInteger(c, v, at, min, max)));
    };
  };
  // Each setter captures f by value, because it is kept in a table long after this call has
  // returned.
  switch (f.Kind) {
    case TFieldKind::String:
      return [f](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
        f.Text(r) = AsString(c, v, at);
      };
    case TFieldKind::Int32:
      return integer(INT32_MIN, INT32_MAX);
    case TFieldKind::UInt32:
      return integer(0, UINT32_MAX);
    case TFieldKind::UInt8:
      return integer(0, 255);
    case TFieldKind::Enum8:
      // The stored number is the position of the name in f.Elements, so the order of that list is
      // part of the data format.
      return [f](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
        f.Set(r, AsEnum(c, v, at, f.Elements));
      };
    case TFieldKind::Set8:
    case TFieldKind::Set16:
    case TFieldKind::Set32:
      return [f](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
        f.Set(r, AsSet(c, v, at, f.Elements));
      };
    case TFieldKind::Version:
      return [f](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
        f.Version(r) = AsVersion(c, v, at);
      };
    case TFieldKind::FileTime:
      return [f](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
        const platform::FILETIME t = AsTimeStamp(c, v, at);
        // The high half is widened before the shift; shifting a 32-bit value by 32 would be
        // undefined.
        f.Set(r, std::uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime);
      };
    case TFieldKind::ByteSet256:
      return [f](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
        if (!v.is_array()) c.Fail(at, "expected an array of byte values");
        std::bitset<256>& bytes = f.ByteSet(r);
        // The array replaces the set the record started with instead of adding to it. A byte
        // listed twice has no further effect, and an empty array leaves the set empty.
        bytes.reset();
        for (std::size_t i = 0; i < v.size(); ++i)
          bytes.set(static_cast<std::size_t>(AsInteger(c, v[i], at / i, 0, 255)));
      };
    case TFieldKind::Color:
      return [f](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
        f.Set(r, static_cast<std::uint32_t>(AsColor(c, v, at)));
      };
    case TFieldKind::RootKey:
      return [f](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
        f.Set(r, AsRootKey(c, v, at));
      };
    // Leaves the switch for the empty function below, which Fields takes as "no such key".
    case TFieldKind::Count:
      break;
  }
  return {};
}

// The keys of a record: one per field of its description, by the field's name.
template <typename R>
const TFieldTable<R>& Fields() {
  // Built once per record type, on first use, and kept for the rest of the program, so callers may
  // hold the reference.
  static const TFieldTable<R> t = [] {
    TFieldTable<R> t;
    // An empty setter tests false and gets no key, so a manifest that names a count field is told
    // the key is unknown.
    for (const TField<R>& f : LayoutOf<R>())
      if (TSetter<R> set = SetterFor(f)) t[f.Name] = std::move(set);
    return t;
  }();
  return t;
}

// Stores each member of obj through its setter in table. A key that is not there is offered to
// extra, which returns true if it took it; otherwise the key is an error. Fields the object
// doesn't name keep the value r already had, so defaults must be set before the call. The table is
// asked first, so extra never sees a key that is also a field.
template <typename R>
void ApplyFields(R& r, const json& obj, const TJsonPointer& at, const TManifestContext& c,
                 const TFieldTable<R>& table,
                 const std::function<bool(const std::string&)>& extra) {
  if (!obj.is_object()) c.Fail(at, "expected an object");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    // nlohmann::json keeps object members sorted by key, not in the order written, so no setter
    // may rely on another key having been read before it.
    auto f = table.find(it.key());
    if (f != table.end())
      f->second(r, it.value(), at / it.key(), c);
    else if (!extra || !extra(it.key()))
      c.FailUnknownKey(at, it.key());
  }
}

// Absent versions would drop every entry; a manifest states limits only where it wants them.
constexpr TSetupVersionData DefaultMinVersion{0x04000000u, 0x04000000u, 0};

// The header's keys: its fields but the script, which is "Code", and the
// password, which is stored only as its CRC.
const TFieldTable<TSetupHeaderRec>& HeaderFields() {
  static const auto t = [] {
    using H = TSetupHeaderRec;
    // This is a copy, so the erase and the added key below leave the shared table of Fields
    // untouched.
    TFieldTable<H> t = Fields<H>();
    t.erase("CompiledCode");
    t["Password"] = [](H& h, const json& v, const TJsonPointer& at, const TManifestContext& c) {
      const std::string p = AsString(c, v, at);
      // The CRC runs over the bytes after conversion to the manifest's code page, so a password
      // with accented letters gives different values under different code pages. An empty password
      // gives 0.
      h.PasswordCRC = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(p.data()), static_cast<uInt>(p.size())));
    };
    return t;
  }();
  return t;
}

// Returns the whole file, header included. An empty path means no image and gives no bytes;
// otherwise only the "BM" mark at the start is checked, not the rest of the format.
std::string ReadBitmap(const TManifestContext& c, const json& v, const TJsonPointer& at) {
  const std::string path = AsUtf8(c, v, at);
  if (path.empty()) return {};
  std::string bytes = c.ReadHostFile(at, path);
  if (bytes.size() < 2 || bytes.compare(0, 2, "BM") != 0)
    c.Fail(at, "\"" + path + "\" is not a Windows bitmap (BMP) file");
  return bytes;
}

// Fills the header, and from the same JSON object also the fonts, the script and the wizard
// images, which live elsewhere in the project. The defaults that depend on AppName are filled in
// afterwards, when all keys have been read.
void ReadSetupSection(TSetupProject& p, const json& obj, const TJsonPointer& at,
                      const TManifestContext& c) {
  bool idGiven = false, verNameGiven = false, groupGiven = false;
  ApplyFields(p.Header, obj, at, c, HeaderFields(), [&](const std::string& key) {
    const json& v = obj[key];
    const TJsonPointer vat = at / key;
    // Font fields stand directly among the Setup keys, without an object of their own. A header
    // field of the same name would win, since the header table is searched first.
    if (Fields<TSetupFontRec>().count(key)) {
      Fields<TSetupFontRec>().at(key)(p.Fonts, v, vat, c);
    } else if (key == "Code") {
      // Script text given inline is converted to the code page, while a script file is taken byte
      // for byte and must already be in the encoding wanted.
      if (v.is_object()) {
        if (v.size() != 1 || !v.contains("File"))
          c.Fail(vat, "expected the script text or {\"File\": \"...\"}");
        p.Header.CompiledCode = c.ReadHostFile(vat / "File", AsUtf8(c, v["File"], vat / "File"));
      } else {
        p.Header.CompiledCode = AsString(c, v, vat);
      }
    } else if (key == "WizardImage") {
      p.WizardImage = ReadBitmap(c, v, vat);
    } else if (key == "WizardSmallImage") {
      p.WizardSmallImage = ReadBitmap(c, v, vat);
    } else {
      // Hands the key back to ApplyFields, which reports it as unknown.
      return false;
    }
    return true;
  });
  // The JSON is asked, not the record, so that a key given as "" stays empty, while an absent one
  // takes AppName below.
  idGiven = obj.contains("AppId");
  verNameGiven = obj.contains("AppVerName");
  groupGiven = obj.contains("DefaultGroupName");
  if (p.Header.AppName.empty()) c.Fail(at, "AppName is required");
  if (!idGiven) p.Header.AppId = p.Header.AppName;
  if (!verNameGiven) p.Header.AppVerName = p.Header.AppName;
  if (!groupGiven) p.Header.DefaultGroupName = p.Header.AppName;
  // The slices are written under this name into the output folder.
  if (!IsPlainFileName(p.Header.BaseFilename))
    c.Fail(at / "BaseFilename",
           "must be a plain file name (no folder, drive, \"..\", wildcard or control character)");
}

// Appends one record per array element, in array order. The empty extra handler means that only
// keys from the table are accepted.
template <typename R>
void ReadSection(TSetupProject& p, TSetupEntryType kind, const json& arr, const TJsonPointer& at,
                 const TManifestContext& c, const TFieldTable<R>& table) {
  if (!arr.is_array()) c.Fail(at, "expected an array of entries");
  for (std::size_t i = 0; i < arr.size(); ++i) {
    R& r = p.Add<R>(kind);
    // A MinVersion in the entry replaces this value as a whole: if it names only NT, the Win part
    // is what a new TSetupVersionData holds, not the 4.0 set here.
    r.MinVersion = DefaultMinVersion;
    ApplyFields(r, arr[i], at / i, c, table, {});
  }
}

// A stored file's bytes become one file location, shared by entries that name
// the same source with the same time stamp and version.
void ReadFilesSection(TSetupProject& p, const json& arr, const TJsonPointer& at,
                      const TManifestContext& c) {
  if (!arr.is_array()) c.Fail(at, "expected an array of entries");
  std::map<std::tuple<std::string, std::uint64_t, std::uint64_t, bool>, int> shared;
  for (std::size_t i = 0; i < arr.size(); ++i) {
    const TJsonPointer eat = at / i;
    TFileEntryRec& r = p.Add<TFileEntryRec>(seFile);
    r.MinVersion = DefaultMinVersion;
    std::string source;
    TFileLocationRec loc;
    // Stands in when the entry has no TimeStamp; the host file's own time is not looked at, so
    // touching a source file does not change the result.
    loc.TimeStamp = AsTimeStamp(c, "2001-01-01 00:00:00", eat);
    // The handler only collects values in source and loc. They are put together after the call,
    // because FileVersion sorts before Source and is seen first.
    ApplyFields(r, arr[i], eat, c, Fields<TFileEntryRec>(), [&](const std::string& key) {
      const json& v = arr[i][key];
      if (key == "Source")
        source = AsUtf8(c, v, eat / key);
      else if (key == "TimeStamp")
        loc.TimeStamp = AsTimeStamp(c, v, eat / key);
      else if (key == "FileVersion") {
        AsFileVersion(c, v, eat / key, loc.FileVersionMS, loc.FileVersionLS);
        loc.Flags.Include(flVersionInfoValid);
      } else
        return false;
      return true;
    });
    const json& obj = arr[i];
    // True both for a missing Source and for an empty one. Such an entry stores no data, and its
    // LocationEntry is -1 unless the manifest gives one.
    if (source.empty()) {
      if (obj.contains("TimeStamp") || obj.contains("FileVersion"))
        c.Fail(eat, "TimeStamp and FileVersion need a Source");
      if (!obj.contains("LocationEntry")) r.LocationEntry = -1;
      continue;
    }
    if (obj.contains("LocationEntry")) c.Fail(eat / "LocationEntry", "is set from Source");
    // Normalising makes "a.dll" and "./a.dll" one source. It works on the text alone, so two paths
    // that meet through a symbolic link still count as two.
    const std::string resolved = c.Resolve(source).lexically_normal().string();
    const auto key = std::make_tuple(
        resolved, std::uint64_t{loc.TimeStamp.dwHighDateTime} << 32 | loc.TimeStamp.dwLowDateTime,
        std::uint64_t{loc.FileVersionMS} << 32 | loc.FileVersionLS,
        loc.Flags.Has(flVersionInfoValid));
    auto found = shared.find(key);
    // An entry with a known key reuses the index, and the host file is not read again.
    if (found != shared.end()) {
      r.LocationEntry = found->second;
      continue;
    }
    TFilePayload payload;
    payload.Data = c.ReadHostFile(eat / "Source", source);
    payload.Location = loc;
    // The index is taken before the push_back below, so it is the place the new payload is about
    // to get: 0 for the first.
    r.LocationEntry = static_cast<std::int32_t>(p.Files.size());
    shared.emplace(key, r.LocationEntry);
    p.Files.push_back(std::move(payload));
  }
}

// The code page the manifest names for its texts; checked before any text
// is converted.
int ManifestCodePage(const TJsonSource& src, const std::string& name) {
  // This context serves only to check the number and report errors; no text is converted through
  // it. A root that is not an object gets the default here and is refused by ParseManifest
  // afterwards.
  const TManifestContext c(src, name, {});
  if (!src.Root.is_object() || !src.Root.contains("CodePage")) return DefaultCodePage;
  const TJsonPointer at = TJsonPointer() / "CodePage";
  const int cp = static_cast<int>(AsInteger(c, src.Root["CodePage"], at, 1, 65535));
  try {
    // Constructed only for its check, which throws if iconv does not know the code page; the error
    // is then reported at the CodePage key.
    TAnsiConverter check(cp);
  } catch (const std::invalid_argument& e) {
    c.Fail(at, e.what());
  }
  return cp;
}

}  // namespace

// Places each text at the index its identifier has in SetupMessageNames. Unknown and missing
// identifiers are both errors, so a returned array is complete.
std::array<std::string, SetupMessageCount> ParseMessages(const std::string& Text,
                                                         const std::string& Name, int CodePage) {
  const TJsonSource src = ParseJsonSource(Text, Name);
  const TManifestContext c(src, Name, {}, CodePage);
  if (!src.Root.is_object()) c.Fail(TJsonPointer(), "expected an object of messages");
  std::map<std::string, int> ids;
  for (int i = 0; i < SetupMessageCount; ++i) ids[SetupMessageNames[i]] = i;
  std::array<std::string, SetupMessageCount> out;
  // Kept apart from the texts, so that a message given as "" counts as present.
  std::array<bool, SetupMessageCount> seen{};
  for (auto it = src.Root.begin(); it != src.Root.end(); ++it) {
    const TJsonPointer at = TJsonPointer() / it.key();
    auto id = ids.find(it.key());
    if (id == ids.end()) c.Fail(at, "unknown message identifier \"" + it.key() + "\"");
    out[id->second] = AsString(c, it.value(), at);
    seen[id->second] = true;
  }
  for (int i = 0; i < SetupMessageCount; ++i)
    if (!seen[i])
      c.Fail(TJsonPointer(), std::string("message ") + SetupMessageNames[i] + " is missing");
  return out;
}

// The code page is read ahead of the main loop because the context needs it to convert the texts
// of every section, whatever order the keys come in.
TSetupProject ParseManifest(const std::string& Text, const std::string& Name,
                            const std::filesystem::path& BaseDir) {
  const TJsonSource src = ParseJsonSource(Text, Name);
  const json& root = src.Root;
  const TManifestContext c(src, Name, BaseDir, ManifestCodePage(src, Name));
  if (!root.is_object()) c.Fail(TJsonPointer(), "expected an object");
  TSetupProject p = DefaultProject();
  if (!root.contains("Setup")) c.Fail(TJsonPointer(), "the Setup section is required");
  for (auto it = root.begin(); it != root.end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    const TJsonPointer at = TJsonPointer() / key;
    if (key == "Setup")
      ReadSetupSection(p, v, at, c);
    else if (key == "Types")
      ReadSection(p, seType, v, at, c, Fields<TTypeEntryRec>());
    else if (key == "Components")
      ReadSection(p, seComponent, v, at, c, Fields<TComponentEntryRec>());
    else if (key == "Tasks")
      ReadSection(p, seTask, v, at, c, Fields<TTaskEntryRec>());
    else if (key == "Dirs")
      ReadSection(p, seDir, v, at, c, Fields<TDirEntryRec>());
    else if (key == "Files")
      ReadFilesSection(p, v, at, c);
    else if (key == "Icons")
      ReadSection(p, seIcon, v, at, c, Fields<TIconEntryRec>());
    else if (key == "Ini")
      ReadSection(p, seIni, v, at, c, Fields<TIniEntryRec>());
    else if (key == "Registry")
      ReadSection(p, seRegistry, v, at, c, Fields<TRegistryEntryRec>());
    else if (key == "InstallDelete")
      ReadSection(p, seInstallDelete, v, at, c, Fields<TDeleteEntryRec>());
    else if (key == "UninstallDelete")
      ReadSection(p, seUninstallDelete, v, at, c, Fields<TDeleteEntryRec>());
    else if (key == "Run")
      ReadSection(p, seRun, v, at, c, Fields<TRunEntryRec>());
    else if (key == "UninstallRun")
      ReadSection(p, seUninstallRun, v, at, c, Fields<TRunEntryRec>());
    else if (key == "Messages") {
      // The messages file is found relative to the manifest's folder, uses the manifest's code
      // page, and has its own name in error messages.
      const std::string file = AsUtf8(c, v, at);
      p.Messages = ParseMessages(c.ReadHostFile(at, file), c.Resolve(file).string(), c.CodePage());
    } else if (key == "Compression") {
      // -1 marks "none", which keeps it distinct from the zlib level 0.
      if (v.is_string() && v.get<std::string>() == "none")
        p.Compression = -1;
      else if (v.is_number_integer())
        p.Compression = static_cast<int>(AsInteger(c, v, at, 0, 9));
      else
        c.Fail(at, "expected a zlib level 0 to 9 or \"none\"");
    } else if (key == "CodePage") {
      // Read before every text, by ManifestCodePage.
    } else if (key == "DiskSliceSize") {
      p.DiskSliceSize = AsInteger(c, v, at, 17, INT32_MAX);
    } else if (key == "SlicesPerDisk") {
      p.SlicesPerDisk = static_cast<int>(AsInteger(c, v, at, 1, 1000000));
    } else {
      c.FailUnknownKey(TJsonPointer(), key);
    }
  }
  // Checked after the loop, when both keys have been seen. A given slice size is at least 17, so 0
  // means that none was set.
  if (p.SlicesPerDisk > 0 && p.DiskSliceSize == 0)
    c.Fail(TJsonPointer() / "SlicesPerDisk", "needs DiskSliceSize");
  return p;
}

// A manifest named without a folder has an empty parent path, and its host paths then count from
// the current folder.
TSetupProject LoadManifest(const std::filesystem::path& ManifestFile) {
  std::string text;
  if (!ReadRegularFile(ManifestFile, text))
    throw TManifestError("cannot read manifest " + ManifestFile.string());
  return ParseManifest(text, ManifestFile.string(), ManifestFile.parent_path());
}

}  // namespace mksetup
