/*
 * Decides which setup entries apply to a set of chosen components and tasks, and derives the flags
 * and sizes that depend on the loaded entries. The ShouldProcess* variants narrow down to the
 * five-argument ShouldProcessEntry, which matches lists through ParseCommaList and asks the script
 * glue for Check functions. RunCheckPass filters EntryLists in place and has to run before
 * ComputeDerivedValues, or removed entries would still count. In ComputeDerivedValues, file sizes
 * feed component sizes, these feed type sizes, and the smallest type feeds MinimumSpace.
 */
#include "startup/entry_selection.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/files.h"
#include "startup/command_line.h"
#include "startup/constants.h"
#include "startup/crc32.h"
#include "startup/globals.h"
#include "startup/path_functions.h"
#include "startup/services.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"

namespace setup {

namespace {

// The cast matters where char is signed: bytes from 80h up would be negative there and count as
// blanks.
bool IsListBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool NameInList(const std::string& name, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameTextAnsi(n, name); });
}

}  // namespace

// The comma between items is optional, so `a b` gives two items just as `a,b` does. `a,,b` gives
// an empty middle item, while a comma at the very end adds none. `x, "b ""c""",d` gives x, then b
// "c", then d. A quoted item without its closing quote runs to the end of the text.
std::vector<std::string> ParseCommaList(const std::string& full_text) {
  const std::string text = full_text.substr(0, 4095);
  std::vector<std::string> items;
  std::size_t p = 0;
  while (p < text.size() && static_cast<unsigned char>(text[p]) < '!') ++p;
  while (p < text.size()) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < text.size()) {
        if (text[p] == '"') {
          // A doubled quote has to be recognised before the closing quote, or the item would end
          // at the first half of the pair.
          if (p + 1 < text.size() && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      while (p < text.size() && !IsListBlank(text[p]) && text[p] != ',') item += text[p++];
    }
    items.push_back(item);
    while (p < text.size() && IsListBlank(text[p])) ++p;
    if (p < text.size() && text[p] == ',') {
      ++p;
      while (p < text.size() && IsListBlank(text[p])) ++p;
    }
  }
  return items;
}

std::string CommaListText(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += ',';
    const std::string& item = items[i];
    // An empty item is written as "" when it has neighbours, since ParseCommaList would drop it at
    // the end of a list: {a, empty} becomes `a,""`. A list of one empty item becomes an empty
    // text.
    bool quote = item.empty() && items.size() > 1;
    for (char c : item)
      if (IsListBlank(c) || c == ',' || c == '"') quote = true;
    if (!quote) {
      text += item;
      continue;
    }
    text += '"';
    for (char c : item) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

bool ListContainsAny(const std::string& list, const std::vector<std::string>& names) {
  for (const std::string& item : ParseCommaList(list))
    if (NameInList(item, names)) return true;
  return false;
}

bool ShouldProcessEntry(const std::vector<std::string>* components,
                        const std::vector<std::string>* tasks, const std::string& entry_components,
                        const std::string& entry_tasks, const std::string& check) {
  if (entry_components.empty() && entry_tasks.empty() && check.empty()) return true;
  // A null list passes every entry, but an empty list that is not null fails each entry that names
  // components. The same holds for tasks.
  bool components_ok =
      entry_components.empty() || !components || ListContainsAny(entry_components, *components);
  bool tasks_ok = entry_tasks.empty() || !tasks || ListContainsAny(entry_tasks, *tasks);
  // The script is asked last, so a Check function does not run for an entry that its components or
  // tasks already exclude.
  if (components_ok && tasks_ok && !check.empty()) return Services().Script.CheckFunction(check);
  return components_ok && tasks_ok;
}

bool ShouldProcessEntry(const std::string& entry_components, const std::string& entry_tasks,
                        const std::string& check) {
  return ShouldProcessEntry(&ChosenComponents, &ChosenTasks, entry_components, entry_tasks, check);
}

bool ShouldProcessRunEntry(const std::vector<std::string>* components,
                           const std::vector<std::string>* tasks, const TRunEntryRec& entry) {
  // The silent-mode options are tested first, so an entry ruled out by the install mode never
  // reaches its Check function.
  if (SetupHeader.InstallMode != imNormal && entry.Options.Has(roSkipIfSilent)) return false;
  if (SetupHeader.InstallMode == imNormal && entry.Options.Has(roSkipIfNotSilent)) return false;
  return ShouldProcessEntry(components, tasks, entry.Components, entry.Tasks, entry.Check);
}

bool ShouldProcessIconEntry(const std::vector<std::string>* components,
                            const std::vector<std::string>* tasks, bool no_icons,
                            const TIconEntryRec& entry) {
  // The no-icons choice drops only icons without tasks; an icon tied to a task still follows the
  // task selection.
  if (no_icons && entry.Tasks.empty()) return false;
  return ShouldProcessEntry(components, tasks, entry.Components, entry.Tasks, entry.Check);
}

namespace {

// T must be the record type stored in EntryLists[kind], because the static_cast is not checked at
// run time. With null lists and empty names, Check alone decides, and the entries kept stay in
// their order.
template <typename T>
void CheckList(TSetupEntryType kind) {
  TEntryList& list = EntryLists[kind];
  TEntryList kept;
  for (auto& entry : list) {
    auto& rec = static_cast<T&>(*entry);
    if (ShouldProcessEntry(nullptr, nullptr, "", "", rec.Check)) kept.push_back(std::move(entry));
  }
  list = std::move(kept);
}

constexpr std::int32_t kMaxSize = std::numeric_limits<std::int32_t>::max();

// Sum of the sizes of the files matching `pattern`: -1 for no match, capped at
// the largest 32-bit size.
std::int32_t SumMatchingFiles(const std::string& pattern) {
  platform::WIN32_FIND_DATAA data;
  platform::HANDLE h = platform::FindFirstFileA(pattern.c_str(), &data);
  if (h == platform::INVALID_HANDLE_VALUE) return -1;
  // Starting at -1 keeps "only directories matched" apart from "matched files of zero bytes"; the
  // first real file turns it into 0.
  std::int64_t sum = -1;
  do {
    // In a do-while loop, continue jumps to the condition, so the search still advances past a
    // directory.
    if (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) continue;
    if (sum < 0) sum = 0;
    // A non-zero high part means 4 GB or more, which is beyond the cap, so the exact size no
    // longer matters.
    if (data.nFileSizeHigh != 0)
      sum = kMaxSize;
    else
      sum += data.nFileSizeLow;
    if (sum > kMaxSize) sum = kMaxSize;
  } while (platform::FindNextFileA(h, &data));
  platform::FindClose(h);
  return static_cast<std::int32_t>(sum);
}

// A constant that fails to expand and a pattern without a match both count as 0 bytes, so a
// missing external file does not stop the size calculation.
std::int32_t ExternalFileSize(const std::string& source_filename) {
  try {
    std::int32_t size = SumMatchingFiles(ExpandConst(source_filename));
    return size < 0 ? 0 : size;
  } catch (const Exception&) {
    return 0;
  }
}

std::int32_t FileEntrySize(const TFileEntryRec& file) {
  // -1 marks an external file, whose ExternalSize must already have been measured by
  // ComputeDerivedValues. Other indexes outside the location list count as 0.
  if (file.LocationEntry == -1) return file.ExternalSize;
  const auto& locations = EntryLists[seFileLocation];
  if (file.LocationEntry < 0 || static_cast<std::size_t>(file.LocationEntry) >= locations.size())
    return 0;
  return EntryAt<TFileLocationRec>(seFileLocation, static_cast<std::size_t>(file.LocationEntry))
      .OriginalSize;
}

// 32-bit signed sums, wrapping like the original integer arithmetic.
std::int32_t Add32(std::int32_t a, std::int32_t b) {
  // Signed overflow is undefined, so the addition runs on unsigned values: 7FFFFFFF + 1 gives
  // 80000000, read back as a negative number.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

void RunCheckPass() {
  CheckList<TTypeEntryRec>(seType);
  CheckList<TComponentEntryRec>(seComponent);
  CheckList<TTaskEntryRec>(seTask);
}

// The result never exceeds 57 characters: 48 from the ID, "~" and 8 hexadecimal digits. The CRC
// covers the whole ID, so long IDs that share their first 48 characters normally still get
// different names. A 57-character ID is returned unchanged, a 58-character one is shortened.
std::string MakeUninstallRegKeyBaseName(const std::string& app_id) {
  if (app_id.size() <= 57) return app_id;
  static const char kHex[] = "0123456789ABCDEF";
  std::uint32_t crc = GetCRC32(app_id.data(), app_id.size());
  std::string name = app_id.substr(0, 48) + '~';
  // Going from shift 28 down to 0 writes the highest digit first, so a CRC of 1234ABCD appears as
  // "1234ABCD".
  for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(crc >> shift) & 0xF];
  return name;
}

void ComputeDerivedValues() {
  UninstallRegKeyBaseName = MakeUninstallRegKeyBaseName(SetupHeader.AppId);

  HasCustomType = false;
  for (const auto& e : EntryLists[seType])
    if (static_cast<const TTypeEntryRec&>(*e).Options.Has(toIsCustom)) HasCustomType = true;
  HasComponents = !EntryLists[seComponent].empty();
  HasIcons = !EntryLists[seIcon].empty() ||
             (SetupHeader.Options.Has(shUninstallable) &&
              (SetupHeader.Options.Has(shAlwaysCreateUninstallIcon) || (WindowsVersion >> 24) < 4));
  HasIconsWithTasks = false;
  for (const auto& e : EntryLists[seIcon])
    if (!static_cast<const TIconEntryRec&>(*e).Tasks.empty()) HasIconsWithTasks = true;
  HasTasks = !EntryLists[seTask].empty();

  MinimumSpace = SetupHeader.ExtraDiskSpaceRequired;
  for (auto& e : EntryLists[seFile]) {
    auto& file = static_cast<TFileEntryRec&>(*e);
    // External files are measured even when they are conditional, because the component loop below
    // reads ExternalSize again. Only files without components, tasks and Check go into the base
    // amount.
    if (file.LocationEntry == -1) file.ExternalSize = ExternalFileSize(file.SourceFilename);
    if (file.Components.empty() && file.Tasks.empty() && file.Check.empty())
      MinimumSpace = Add32(MinimumSpace, FileEntrySize(file));
  }

  // A file listed under two components counts fully in both, so these sizes can overlap. Files
  // bound to a task or a Check are left out.
  for (auto& c : EntryLists[seComponent]) {
    auto& component = static_cast<TComponentEntryRec&>(*c);
    component.Size = component.ExtraDiskSpaceRequired;
    const std::vector<std::string> name{component.Name};
    for (const auto& e : EntryLists[seFile]) {
      const auto& file = static_cast<const TFileEntryRec&>(*e);
      if (file.Tasks.empty() && file.Check.empty() && ListContainsAny(file.Components, name))
        component.Size = Add32(component.Size, FileEntrySize(file));
    }
  }

  bool have_min = false;
  std::int32_t min_type_size = 0;
  for (auto& t : EntryLists[seType]) {
    auto& type = static_cast<TTypeEntryRec&>(*t);
    type.Size = 0;
    const std::vector<std::string> name{type.Name};
    for (const auto& c : EntryLists[seComponent]) {
      const auto& component = static_cast<const TComponentEntryRec&>(*c);
      // For a custom type only the fixed components count towards its size.
      if (type.Options.Has(toIsCustom) && !component.Options.Has(coFixed)) continue;
      if (ListContainsAny(component.Types, name)) type.Size = Add32(type.Size, component.Size);
    }
    if (!have_min || type.Size < min_type_size) min_type_size = type.Size;
    have_min = true;
  }
  // The cheapest type is added to the base: with 100 bytes of unconditional files and types of 500
  // and 300, the result is 400. Without types the base stands alone.
  if (have_min) MinimumSpace = Add32(MinimumSpace, min_type_size);
}

}  // namespace setup
