// The record descriptions: they give the file format's sizes, and every field
// they describe reaches the writer, the reader and the manifest. The tests
// walk the descriptions themselves, so a field added to one is covered here
// without another edit.
#include "startup/record_layout.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "block_stream_fixtures.h"
#include "manifest.h"
#include "setup_writer.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"

namespace {

using namespace setup;

// Readers step through a file by these sizes, so a changed number here means that existing files
// no longer fit. Each check prints the row's other figure on failure, which helps to find the row.
TEST(RecordLayout, GivesTheFileFormatsSizes) {
  struct Want {
    TEntryFormat got;
    int strings, size;
  } formats[] = {
      {SetupHeaderFormat, 21, 220},
      {SetupFontFormat, 5, 44},
      {EntryFormats[seType], 3, 37},
      {EntryFormats[seComponent], 4, 45},
      {EntryFormats[seTask], 5, 41},
      {EntryFormats[seDir], 4, 37},
      {EntryFormats[seFile], 6, 60},
      {EntryFormats[seFileLocation], 0, 41},
      {EntryFormats[seIcon], 9, 66},
      {EntryFormats[seIni], 7, 49},
      {EntryFormats[seRegistry], 6, 51},
      {EntryFormats[seInstallDelete], 4, 37},
      {EntryFormats[seUninstallDelete], 4, 37},
      {EntryFormats[seRun], 9, 62},
      {EntryFormats[seUninstallRun], 9, 62},
  };
  for (const Want& w : formats) {
    EXPECT_EQ(w.got.NumStrings, w.strings) << w.size;
    EXPECT_EQ(w.got.RecordSize, w.size) << w.strings;
  }
}

// A value for field number `n` of a record that no other field shares and
// that its kind can hold (versions stay valid for NT 4.0, so no entry is
// dropped on reading).
template <typename R>
void FillDistinct(const TField<R>& f, R& r, int n) {
  switch (f.Kind) {
    case TFieldKind::String:
      // Name and number together make two swapped strings show up as a mismatch.
      f.Text(r) = std::string(f.Name) + "#" + std::to_string(n);
      break;
    case TFieldKind::Version:
      // The two limits must enclose the NT 4.0 build 1381 SP6 set by the test that reads the data
      // back: the minimum is 4.0 build n, which holds while n stays at or below 1381, and the
      // upper limit lies at 5.0.
      f.Version(r) = std::string_view(f.Name) == "OnlyBelowVersion"
                         ? TSetupVersionData{0x05000000u + n, 0x05000000u + n, 0x0700}
                         : TSetupVersionData{0x04000000u + n, 0x04000000u + n, 0x0001};
      break;
    case TFieldKind::ByteSet256:
      f.ByteSet(r).reset();
      // Uses the upper half of the set, so losing the last 16 bytes would be noticed. The index
      // stays below 256 up to field number 127.
      f.ByteSet(r).set(static_cast<std::size_t>(128 + n));
      break;
    case TFieldKind::Enum8:
      // The remainder keeps the value within the enum: with 3 elements, field 7 gets 7 % 3 = 1.
      // Two enum fields may therefore share a value.
      f.Set(r, static_cast<std::uint64_t>(n) % f.Elements.size());
      break;
    case TFieldKind::Set8:
    case TFieldKind::Set16:
    case TFieldKind::Set32:
      // Takes the highest bit in use. With 9 elements that is bit 8, value 256, which would be
      // lost if the set were stored in a single byte.
      f.Set(r, std::uint64_t{1} << (f.Elements.size() - 1));
      break;
    default:
      // The bytes 01, 02, 03 and n differ in the upper three places, so a wrong byte order shows.
      // Counts get a value here too, but the comparison skips them.
      f.Set(r, 0x01020300u + static_cast<std::uint64_t>(n));
  }
}

// Field by field through the description.
template <typename R>
void ExpectSameFields(const R& got, const R& want, const char* what) {
  for (const TField<R>& f : LayoutOf<R>()) {
    // The accessors in a description take a non-const record; the casts only allow reading through
    // them, and nothing is changed here.
    R& g = const_cast<R&>(got);
    R& w = const_cast<R&>(want);
    if (f.Kind == TFieldKind::Count) continue;  // the writer's own
    if (f.Kind == TFieldKind::String)
      EXPECT_EQ(f.Text(g), f.Text(w)) << what << "." << f.Name;
    else if (f.Kind == TFieldKind::Version)
      EXPECT_EQ(f.Version(g), f.Version(w)) << what << "." << f.Name;
    else if (f.Kind == TFieldKind::ByteSet256)
      EXPECT_EQ(f.ByteSet(g), f.ByteSet(w)) << what << "." << f.Name;
    else
      EXPECT_EQ(f.Get(g), f.Get(w)) << what << "." << f.Name;
  }
}

template <typename R>
void FillRecord(R& r) {
  // Counts every field, whatever its kind, from 1, so no two fields of one record get the same
  // number.
  int n = 0;
  for (const TField<R>& f : LayoutOf<R>()) FillDistinct(f, r, ++n);
}

TEST(RecordLayout, EveryFieldReachesTheWriterAndTheReader) {
  // Set directly instead of through a machine, because loading compares each entry's version
  // limits with these globals.
  IsNT = true;
  WindowsVersion = 0x04000000u | 1381;
  NTServicePackLevel = 0x0600;
  mksetup::TSetupProject p = mksetup::DefaultProject();
  FillRecord(p.Header);
  FillRecord(p.Fonts);
  for (int k = 0; k < SetupEntryTypeCount; ++k) {
    const auto kind = static_cast<TSetupEntryType>(k);
    // WithEntryRecord calls the lambda with the record type that belongs to the kind, so one body
    // serves every entry type.
    WithEntryRecord(kind, [&]<typename R>() {
      // A file location is not added as an entry of its own: it belongs to a payload in p.Files,
      // so one file is added to get one location.
      if constexpr (std::is_same_v<R, TFileLocationRec>) {
        mksetup::TFilePayload f;
        f.Data = "payload";
        p.Files.push_back(std::move(f));
      } else {
        FillRecord(p.Add<R>(kind));
      }
    });
  }
  mksetup::LayOutFileData(p, false);
  FillRecord(p.Files[0].Location);  // after the writer's own sizes: only the bytes matter here
  const std::string bytes = mksetup::BuildSetupData(p);
  TMemorySourceStream src(kovo_test::Bytes(bytes));
  LoadSetupDataFrom(src);
  ExpectSameFields(SetupHeader, p.Header, "Header");
  ExpectSameFields(SetupFonts, p.Fonts, "Fonts");
  for (int k = 0; k < SetupEntryTypeCount; ++k) {
    const auto kind = static_cast<TSetupEntryType>(k);
    // Besides catching a dropped or doubled entry, this must stop the test here, since front() on
    // an empty list below would be undefined.
    ASSERT_EQ(EntryLists[k].size(), 1u) << k;
    WithEntryRecord(kind, [&]<typename R>() {
      // The expected location is taken from its payload; the other kinds come from the project's
      // entry lists.
      const TSetupEntry& want =
          kind == seFileLocation ? p.Files[0].Location : *p.Entries[k].front();
      // The casts down to R are valid only because R and the list index come from the same kind.
      ExpectSameFields(static_cast<const R&>(*EntryLists[k].front()), static_cast<const R&>(want),
                       std::to_string(k).c_str());
    });
  }
  // The lists are globals and outlive the test, so they are emptied for whatever loads next.
  FreeEntryLists();
}

// A manifest value of the field's kind, and what it reads as.
template <typename R>
nlohmann::json SampleValue(const TField<R>& f) {
  switch (f.Kind) {
    case TFieldKind::String:
      return "text";
    case TFieldKind::Version:
      return {{"Win", "4.1"}};
    case TFieldKind::ByteSet256:
      // The braces make a JSON array with one element, as for the sets below.
      return {129};
    case TFieldKind::Enum8:
      return f.Elements.back();
    case TFieldKind::Set8:
    case TFieldKind::Set16:
    case TFieldKind::Set32:
      // The last name maps to the highest bit, so a name table that is too short or shifted gives
      // a different value.
      return {f.Elements.back()};
    case TFieldKind::Color:
      return "#010203";
    case TFieldKind::RootKey:
      return "HKLM";
    default:
      return 7;
  }
}

template <typename R>
void ExpectSample(const TField<R>& f, R& r, const std::string& where) {
  switch (f.Kind) {
    case TFieldKind::String:
      EXPECT_EQ(f.Text(r), "text") << where;
      break;
    case TFieldKind::Version:
      // A single digit after the point counts as tenths: "4.1" means 4.10, and minor 10 is 0x0A.
      EXPECT_EQ(f.Version(r).WinVersion, 0x040A0000u) << where;
      break;
    case TFieldKind::ByteSet256:
      EXPECT_TRUE(f.ByteSet(r)[129]) << where;
      break;
    case TFieldKind::Enum8:
      EXPECT_EQ(f.Get(r), f.Elements.size() - 1) << where;
      break;
    case TFieldKind::Set8:
    case TFieldKind::Set16:
    case TFieldKind::Set32:
      EXPECT_EQ(f.Get(r), std::uint64_t{1} << (f.Elements.size() - 1)) << where;
      break;
    case TFieldKind::Color:
      // "#010203" is red 1, green 2, blue 3, and the stored number has red in its lowest byte, as
      // in a Windows COLORREF.
      EXPECT_EQ(f.Get(r), 0x030201u) << where;
      break;
    case TFieldKind::RootKey:
      // The predefined Windows handle value of HKEY_LOCAL_MACHINE.
      EXPECT_EQ(f.Get(r), 0x80000002u) << where;
      break;
    default:
      EXPECT_EQ(f.Get(r), 7u) << where;
  }
}

// Each field of the setup's header and fonts is a key of "Setup", and each
// field of an entry a key of its section (the script is the key "Code"; the
// counts are the writer's).
template <typename R>
void ExpectEveryFieldIsAKey(const char* section, TSetupEntryType kind) {
  // Header and font fields share the one "Setup" object, while an entry's section is an array of
  // objects.
  const bool header = std::string_view(section) == "Setup";
  for (const TField<R>& f : LayoutOf<R>()) {
    if (f.Kind == TFieldKind::Count || std::string_view(f.Name) == "CompiledCode") continue;
    // Starts from a new manifest for each field, so a failure points to one key and no other field
    // can hide it.
    nlohmann::json m = {{"Setup", {{"AppName", "A"}}}};
    if (header)
      m["Setup"][f.Name] = SampleValue(f);
    else
      m[section] = {{{f.Name, SampleValue(f)}}};
    if (header && std::string_view(f.Name) == "AppName") m["Setup"]["AppName"] = "text";
    const std::string where = std::string(section) + "." + f.Name;
    mksetup::TSetupProject p;
    try {
      p = mksetup::ParseManifest(m.dump(), "m.json", ".");
    } catch (const std::exception& e) {
      // A rejected key is recorded and the loop goes on, so one run lists every key that the
      // manifest does not accept.
      ADD_FAILURE() << where << ": " << e.what();
      continue;
    }
    // Chosen at compile time, because only entry records can be cast from an element of p.Entries;
    // header and fonts are members of the project.
    if constexpr (std::is_same_v<R, TSetupHeaderRec>)
      ExpectSample(f, p.Header, where);
    else if constexpr (std::is_same_v<R, TSetupFontRec>)
      ExpectSample(f, p.Fonts, where);
    else
      ExpectSample(f, static_cast<R&>(*p.Entries[kind].front()), where);
  }
}

TEST(RecordLayout, EveryFieldIsAManifestKey) {
  // The kind is not used for the two "Setup" records; seType only fills the parameter.
  ExpectEveryFieldIsAKey<TSetupHeaderRec>("Setup", seType);
  ExpectEveryFieldIsAKey<TSetupFontRec>("Setup", seType);
  const std::pair<const char*, TSetupEntryType> sections[] = {
      {"Types", seType},
      {"Components", seComponent},
      {"Tasks", seTask},
      {"Dirs", seDir},
      {"Files", seFile},
      {"Icons", seIcon},
      {"Ini", seIni},
      {"Registry", seRegistry},
      {"InstallDelete", seInstallDelete},
      {"UninstallDelete", seUninstallDelete},
      {"Run", seRun},
      {"UninstallRun", seUninstallRun},
  };
  // Each section name must stand beside the kind its entries are stored under, since the parsed
  // entry is looked up by kind and cast to that kind's record.
  for (auto [section, kind] : sections)
    WithEntryRecord(kind, [&]<typename R>() { ExpectEveryFieldIsAKey<R>(section, kind); });
}

}  // namespace
