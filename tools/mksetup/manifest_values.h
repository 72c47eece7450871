// Reading single manifest values (versions, colours, enumerations, option
// sets, times) with errors that name the key and its line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "json_source.h"
#include "startup/setup_records.h"

namespace mksetup {

using TJsonPointer = nlohmann::json::json_pointer;

// Converts UTF-8 text to a Windows code page through the host's iconv.
class TAnsiConverter {
 public:
  // Raises std::invalid_argument when the host knows no such code page.
  explicit TAnsiConverter(int CodePage);
  int CodePage() const { return code_page_; }
  // False, with the first character that has no place in the code page in
  // `Unmappable`, when the text cannot be written in it.
  bool Convert(std::string_view Utf8, std::string& Out, char32_t& Unmappable) const;

 private:
  int code_page_;
  std::string name_;  // iconv's name of the code page
};

// The ANSI code page of setups unless a manifest names another.
inline constexpr int DefaultCodePage = 1252;

// Where a value comes from, for error messages and relative paths, and the
// code page its texts are written in.
class TManifestContext {
 public:
  TManifestContext(const TJsonSource& Source, std::string FileName, std::filesystem::path BaseDir,
                   int CodePage = DefaultCodePage)
      : source_(Source), file_(std::move(FileName)), base_(std::move(BaseDir)), ansi_(CodePage) {}

  [[noreturn]] void Fail(const TJsonPointer& At, const std::string& Text) const;
  // A key of the object at `Object` that is not known: the line is the key's.
  [[noreturn]] void FailUnknownKey(const TJsonPointer& Object, const std::string& Key) const;
  // "Files[0].DestName" for "/Files/0/DestName".
  static std::string Describe(const TJsonPointer& At);
  std::filesystem::path Resolve(const std::string& HostPath) const;
  // The bytes of a host file named at `At`.
  std::string ReadHostFile(const TJsonPointer& At, const std::string& HostPath) const;
  const std::string& FileName() const { return file_; }
  // `Utf8` in the setup's code page; an error naming `At` when it cannot be.
  std::string ToAnsi(const TJsonPointer& At, std::string_view Utf8) const;
  int CodePage() const { return ansi_.CodePage(); }

 private:
  const TJsonSource& source_;
  std::string file_;
  std::filesystem::path base_;
  TAnsiConverter ansi_;
};

// Reads a host file that is a regular file (following links); false for a
// missing file, a folder, a FIFO, a device or a read error.
bool ReadRegularFile(const std::filesystem::path& Path, std::string& Bytes);

// A name that stays inside its folder on the host and on Windows: not empty,
// not "." or "..", no separator, drive colon, wildcard or control character.
bool IsPlainFileName(std::string_view Name);

// A text of the setup: the JSON string converted to the setup's code page.
std::string AsString(const TManifestContext& C, const nlohmann::json& V, const TJsonPointer& At);
// A JSON string as it stands (UTF-8): host paths and values parsed here.
std::string AsUtf8(const TManifestContext& C, const nlohmann::json& V, const TJsonPointer& At);
std::int64_t AsInteger(const TManifestContext& C, const nlohmann::json& V, const TJsonPointer& At,
                       std::int64_t Min, std::int64_t Max);
// {"Win": "4.0", "NT": "4.0.1381", "NTServicePack": "6.0"}; absent parts 0.
setup::TSetupVersionData AsVersion(const TManifestContext& C, const nlohmann::json& V,
                                   const TJsonPointer& At);
// "#RRGGBB" or an integer colour value.
std::int32_t AsColor(const TManifestContext& C, const nlohmann::json& V, const TJsonPointer& At);
// An element name out of `Names` (index = ordinal; empty names are not elements).
std::uint32_t AsEnum(const TManifestContext& C, const nlohmann::json& V, const TJsonPointer& At,
                     std::span<const char* const> Names);
// An array of element names; returns the bit set.
std::uint32_t AsSet(const TManifestContext& C, const nlohmann::json& V, const TJsonPointer& At,
                    std::span<const char* const> Names);
// "HKCR", "HKCU", "HKLM", "HKU", "HKCC" or the handle value.
std::uint32_t AsRootKey(const TManifestContext& C, const nlohmann::json& V, const TJsonPointer& At);
// "YYYY-MM-DD HH:MM:SS" as a FILETIME (the clock time as given).
platform::FILETIME AsTimeStamp(const TManifestContext& C, const nlohmann::json& V,
                               const TJsonPointer& At);
// "a.b.c.d" as the two version halves.
void AsFileVersion(const TManifestContext& C, const nlohmann::json& V, const TJsonPointer& At,
                   std::uint32_t& MS, std::uint32_t& LS);

}  // namespace mksetup
