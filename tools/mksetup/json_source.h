// A JSON document read with the line of every value, so errors can name the
// line of the key or value they are about.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace mksetup {

struct TJsonSource {
  nlohmann::json Root;
  // Line (1-based) of each value by its JSON pointer ("/Files/0/DestName"); for
  // a member it is the line of its key.
  std::map<std::string, int> Lines;
  int LineOf(const nlohmann::json::json_pointer& Pointer) const;
};

// Objects and arrays nested deeper than this are refused.
inline constexpr std::size_t MaxJsonDepth = 64;

// Parses `Text` (the contents of `Name`). Raises TManifestError naming the line
// for a syntax error, a key given twice in one object or nesting deeper than
// MaxJsonDepth.
TJsonSource ParseJsonSource(const std::string& Text, const std::string& Name);

}  // namespace mksetup
