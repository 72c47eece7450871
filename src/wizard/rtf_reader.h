// A reader for the rich text a licence or readme uses: groups, \par and
// \line, bold / italic / underline, the font and colour tables, \'hh and \uN
// characters, HYPERLINK fields; every other destination is skipped.
//
// Input is outside bytes: the reader never recurses, bounds its nesting and
// accepts any byte sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

struct TRtfRun {
  std::string text;  // UTF-8; a line break within the paragraph is U+2028
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::string font_name;               // empty: the control's font
  int font_size = 0;                   // half-points; 0: the control's size
  std::optional<std::uint32_t> color;  // 0x00BBGGRR; none: the text colour
  std::string link;                    // target of a HYPERLINK field; empty: no link
};

enum class TRtfAlign { Left, Center, Right, Justify };

struct TRtfParagraph {
  std::vector<TRtfRun> runs;
  TRtfAlign align = TRtfAlign::Left;
};

struct TRtfDocument {
  std::vector<TRtfParagraph> paragraphs;
  // The text alone, paragraphs joined by "\n", line breaks as "\n" (UTF-8).
  std::string PlainText() const;
};

// Whether `text` is rich text at all (begins with "{\rtf").
bool IsRichText(std::string_view text);

// Reads rich text. Nothing when `text` is not rich text, as the rich-edit
// control reads nothing from such a stream. A document cut short keeps what
// was read.
std::optional<TRtfDocument> ReadRtf(std::string_view text);

}  // namespace setup
