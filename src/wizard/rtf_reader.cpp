/*
 * Parses rich text in one forward pass into paragraphs of evenly formatted runs. Reader::Read
 * splits the input into braces, control sequences and plain bytes; Word and Symbol change the
 * current State or emit characters, Char routes bytes to the destination in force, and Unicode
 * appends to the current paragraph. Braces save and restore State, so formatting and destinations
 * end with their group, while the tables, the field instruction and the skip count lie outside
 * that stack. ReadRtf checks the prefix and runs a Reader once.
 */
#include "wizard/rtf_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "vcl/text.h"

namespace setup {

namespace {

// A brace that would nest deeper than this ends the reading, and the paragraphs finished so far
// are kept.
constexpr std::size_t kMaxDepth = 4096;

// Only Text and FieldResult reach the document; the others collect table data or a field
// instruction, or drop their content.
enum class Dest { Text, Skip, FontTable, ColorTable, FieldInst, FieldResult };

// All that a closing brace restores. Because dest is part of it, a skipped group ends by itself at
// its matching brace.
struct State {
  Dest dest = Dest::Text;
  bool bold = false, italic = false, underline = false;
  // -1 is never a key of the font table, so the run's font name stays empty and the control's font
  // applies.
  int font = -1;
  int font_size = 0;
  int color = 0;  // colour table index; 0 = automatic
  int uc = 1;     // characters to skip after \uN
  TRtfAlign align = TRtfAlign::Left;
  // Inherited by nested groups, so differently formatted pieces of one field result all keep the
  // link.
  std::string link;
};

// Writes one code point as one to four bytes: U+2014 takes the third branch and becomes E2 80 94.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The URL of a field instruction such as HYPERLINK "http://example.com".
std::string HyperlinkTarget(const std::string& inst) {
  std::size_t i = inst.find_first_not_of(" \t");
  // Any other kind of field yields an empty target, which leaves its result as ordinary text.
  if (i == std::string::npos || inst.compare(i, 9, "HYPERLINK") != 0) return {};
  i += 9;
  const std::size_t q = inst.find('"', i);
  // A quoted target is preferred and may contain blanks; if the closing quote is missing, the rest
  // of the instruction is taken.
  if (q != std::string::npos) {
    const std::size_t e = inst.find('"', q + 1);
    return inst.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
  }
  i = inst.find_first_not_of(" \t", i);
  if (i == std::string::npos) return {};
  const std::size_t e = inst.find_first_of(" \t", i);
  return inst.substr(i, e == std::string::npos ? std::string::npos : e - i);
}

class Reader {
 public:
  // Keeps only a view, so the caller's bytes must outlive the Reader.
  explicit Reader(std::string_view in) : in_(in) {}

  TRtfDocument Read() {
    while (pos_ < in_.size()) {
      // Each turn consumes at least one byte, so the loop ends on any input, and the handlers find
      // pos_ just past the byte read.
      const char c = in_[pos_++];
      if (c == '{') {
        if (stack_.size() >= kMaxDepth) break;
        // st_ itself is left alone, so the new group starts with the look and destination of the
        // one around it.
        stack_.push_back(st_);
        pending_star_ = false;
      } else if (c == '}') {
        // A closing brace without a partner ends the reading, as there is no state to go back to.
        if (stack_.empty()) break;
        // Must be read before st_ is overwritten by the saved state.
        const Dest closing = st_.dest;
        st_ = stack_.back();
        stack_.pop_back();
        // Stores a last name that had no semicolon. Closing an inner group such as {\f0 Arial;}
        // does not count, since the state restored there is still FontTable.
        if (closing == Dest::FontTable && st_.dest != Dest::FontTable) FinishFontName();
      } else if (c == '\\') {
        ControlSequence();
      } else if (c == '\r' || c == '\n') {
        // Line ends of the source are not text.
      } else {
        Char(static_cast<unsigned char>(c));
      }
    }
    // Text after the last \par has no mark to end it. The test for runs keeps a document that ends
    // in \par from gaining an empty paragraph.
    if (!paragraph_.runs.empty()) EndParagraph();
    // Moves the result out, so a Reader is good for one Read.
    return std::move(doc_);
  }

 private:
  // Entered with pos_ just behind the backslash. "\fs24 " becomes the word "fs" with parameter 24,
  // while a sequence that starts with a non-letter goes to Symbol.
  void ControlSequence() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      Symbol(c);
      return;
    }
    const std::size_t start = pos_;
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) &&
           pos_ - start < 32)
      ++pos_;
    const std::string word(in_.substr(start, pos_ - start));
    bool has_param = false;
    long param = 0;
    const std::size_t num = pos_;
    if (pos_ < in_.size() &&
        (in_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(in_[pos_])))) {
      // Sign and digits together stop at 11 characters, enough for "-2147483648"; strtol clamps a
      // value that long cannot hold.
      ++pos_;
      while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_])) &&
             pos_ - num < 11)
        ++pos_;
      const std::string digits(in_.substr(num, pos_ - num));
      if (digits != "-") {
        has_param = true;
        param = std::strtol(digits.c_str(), nullptr, 10);
      }
    }
    // One space after a control word is its delimiter, not text; a second one would be shown.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    Word(word, has_param, param);
  }

  void Symbol(char c) {
    switch (c) {
      case '\'': {
        // A byte needs two hex digits; a shorter one is dropped with its digit.
        int v = 0, digits = 0;
        while (digits < 2 && pos_ < in_.size() && HexDigit(in_[pos_]) >= 0)
          v = v * 16 + HexDigit(in_[pos_++]), ++digits;
        // Goes through Char like a literal byte, so it can also be part of a font name or be
        // skipped as a fallback character.
        if (digits == 2) Char(static_cast<unsigned char>(v));
        return;
      }
      case '*':
        // Only remembered here; the next control word decides whether its group is skipped.
        pending_star_ = true;
        return;
      case '~':
        Unicode(0xA0);
        return;
      case '_':
        Unicode(0x2011);
        return;
      // An optional hyphen marks a possible break and shows nothing.
      case '-':
        return;
      case '\r':
      case '\n':
        // A backslash before a line end acts as \par, unlike a bare line end, which Read drops.
        EndParagraph();
        return;
      case '\\':
      case '{':
      case '}':
        Char(static_cast<unsigned char>(c));
        return;
      default:
        return;
    }
  }

  void Word(const std::string& w, bool has_param, long param) {
    const bool star = pending_star_;
    // Cleared at once, so a star affects only the word that follows it.
    pending_star_ = false;
    // \b and \b1 switch bold on, \b0 switches it off.
    const bool on = !has_param || param != 0;
    if (w == "fonttbl") {
      st_.dest = Dest::FontTable;
      return;
    }
    if (w == "colortbl") {
      st_.dest = Dest::ColorTable;
      colors_.clear();
      color_ = {};
      return;
    }
    if (w == "field") {
      // Forgets the previous field, whose target would otherwise pass to a field without an
      // instruction.
      field_inst_.clear();
      return;
    }
    if (w == "fldinst") {
      st_.dest = Dest::FieldInst;
      return;
    }
    if (w == "fldrslt") {
      st_.dest = Dest::FieldResult;
      // Relies on the instruction group standing before the result group in the input.
      st_.link = HyperlinkTarget(field_inst_);
      return;
    }
    // Tested after the destinations above, so {\*\fldinst ...} is still read although it is
    // starred.
    if (star || IsSkippedDestination(w)) {
      st_.dest = Dest::Skip;
      return;
    }

    if (st_.dest == Dest::FontTable) {
      if (w == "f" && has_param) {
        // Stores a pending name under the old index before the index changes, in case its
        // semicolon was missing.
        FinishFontName();
        font_index_ = static_cast<int>(param);
      }
      return;
    }
    if (st_.dest == Dest::ColorTable) {
      // Keeps each component within one byte, so the shifts in Char cannot overlap: 300 becomes
      // 44.
      const int v = static_cast<int>(param) & 0xFF;
      if (w == "red")
        color_.r = v, color_.set = true;
      else if (w == "green")
        color_.g = v, color_.set = true;
      else if (w == "blue")
        color_.b = v, color_.set = true;
      return;
    }
    // Reached inside skipped groups too: a brace among the raw bytes would otherwise upset the
    // nesting. The jump is limited to the input that is left.
    if (w == "bin") {
      // Raw bytes follow; they are never control words or text.
      if (has_param && param > 0)
        pos_ += std::min<std::size_t>(static_cast<std::size_t>(param), in_.size() - pos_);
      return;
    }
    if (w == "u" && has_param) {
      long v = param;
      // The parameter is a signed 16-bit number: -3913 stands for 61623, or U+F0B7.
      if (v < 0) v += 65536;
      Unicode(static_cast<char32_t>(v & 0xFFFF));
      skip_ = st_.uc;
      return;
    }
    // A control word counts as one fallback character and has no effect then.
    if (skip_ > 0) {
      --skip_;
      return;
    }
    // Ends of sections, pages and table rows all become paragraph ends, and cells become tabs, so
    // a table row reads as one tabbed line.
    if (w == "par" || w == "sect" || w == "page" || w == "row")
      EndParagraph();
    else if (w == "line")
      Unicode(0x2028);
    else if (w == "tab" || w == "cell")
      Unicode('\t');
    else if (w == "b")
      st_.bold = on;
    else if (w == "i")
      st_.italic = on;
    else if (w == "ul")
      st_.underline = on;
    else if (w == "ulnone")
      st_.underline = false;
    else if (w == "plain") {
      st_.bold = st_.italic = st_.underline = false;
      st_.font_size = 0;
      st_.font = default_font_;
      st_.color = 0;
    } else if (w == "pard")
      st_.align = TRtfAlign::Left;
    else if (w == "ql")
      st_.align = TRtfAlign::Left;
    else if (w == "qc")
      st_.align = TRtfAlign::Center;
    else if (w == "qr")
      st_.align = TRtfAlign::Right;
    else if (w == "qj")
      st_.align = TRtfAlign::Justify;
    else if (w == "f" && has_param)
      st_.font = static_cast<int>(param);
    else if (w == "deff" && has_param)
      default_font_ = st_.font = static_cast<int>(param);
    else if (w == "fs" && has_param)
      st_.font_size = param > 0 && param < 4000 ? static_cast<int>(param) : 0;
    else if (w == "cf" && has_param)
      st_.color = static_cast<int>(param);
    else if (w == "uc" && has_param)
      st_.uc = param >= 0 && param < 10 ? static_cast<int>(param) : 1;
    else if (w == "emdash")
      Unicode(0x2014);
    else if (w == "endash")
      Unicode(0x2013);
    else if (w == "bullet")
      Unicode(0x2022);
    else if (w == "lquote")
      Unicode(0x2018);
    else if (w == "rquote")
      Unicode(0x2019);
    else if (w == "ldblquote")
      Unicode(0x201C);
    else if (w == "rdblquote")
      Unicode(0x201D);
  }

  // Names the destinations dropped even without a star. A match mutes the rest of the group,
  // nested groups included.
  static bool IsSkippedDestination(const std::string& w) {
    static const char* const kSkipped[] = {"stylesheet",
                                           "info",
                                           "pict",
                                           "object",
                                           "header",
                                           "footer",
                                           "headerl",
                                           "headerr",
                                           "headerf",
                                           "footerl",
                                           "footerr",
                                           "footerf",
                                           "footnote",
                                           "themedata",
                                           "colorschememapping",
                                           "datastore",
                                           "latentstyles",
                                           "listtable",
                                           "listoverridetable",
                                           "rsidtbl",
                                           "generator",
                                           "xmlnstbl",
                                           "pgdsctbl",
                                           "filetbl",
                                           "revtbl",
                                           "nonshppict",
                                           "shppict",
                                           "bkmkstart",
                                           "bkmkend",
                                           "annotation",
                                           "atnid",
                                           "atnauthor",
                                           "private",
                                           "template",
                                           "userprops"};
    for (const char* s : kSkipped)
      if (w == s) return true;
    return false;
  }

  void Char(unsigned char c) {
    // Comes before the destination is looked at, so fallback bytes are dropped wherever they
    // stand.
    if (skip_ > 0) {
      --skip_;
      return;
    }
    switch (st_.dest) {
      case Dest::Skip:
        return;
      case Dest::FontTable:
        if (c == ';')
          FinishFontName();
        else
          font_name_.push_back(static_cast<char>(c));
        return;
      case Dest::ColorTable:
        if (c == ';') {
          // An entry without components means the automatic colour. The table
          // ";\red255\green0\blue0;" gives no colour at index 0 and 0x000000FF, red, at index 1.
          colors_.push_back(color_.set ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(
                                             color_.r | (color_.g << 8) | (color_.b << 16)))
                                       : std::nullopt);
          color_ = {};
        }
        return;
      case Dest::FieldInst:
        field_inst_.push_back(static_cast<char>(c));
        return;
      default:
        Unicode(vcl::AnsiCharToUnicode(c));
        return;
    }
  }

  void Unicode(char32_t c) {
    if (st_.dest == Dest::FieldInst) {
      if (c < 0x80) field_inst_.push_back(static_cast<char>(c));
      return;
    }
    // Characters in tables and skipped groups end here and leave no trace in the document.
    if (st_.dest != Dest::Text && st_.dest != Dest::FieldResult) return;
    TRtfRun look;
    look.bold = st_.bold;
    look.italic = st_.italic;
    look.underline = st_.underline;
    const auto f = fonts_.find(st_.font);
    if (f != fonts_.end()) look.font_name = f->second;
    look.font_size = st_.font_size;
    // Index 0 and indexes beyond the table leave the run without a colour, so the control's text
    // colour applies.
    if (st_.color > 0 && static_cast<std::size_t>(st_.color) < colors_.size())
      look.color = colors_[static_cast<std::size_t>(st_.color)];
    look.link = st_.link;
    auto& runs = paragraph_.runs;
    // A new run starts only where the look changes; other characters join the last run.
    if (runs.empty() || !SameLook(runs.back(), look)) runs.push_back(std::move(look));
    AppendUtf8(runs.back().text, c);
    paragraph_.align = st_.align;
  }

  // Compares all fields of TRtfRun except the text. An attribute added there must be added here
  // too, or runs that differ in it would merge.
  static bool SameLook(const TRtfRun& a, const TRtfRun& b) {
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
           a.font_name == b.font_name && a.font_size == b.font_size && a.color == b.color &&
           a.link == b.link;
  }

  void EndParagraph() {
    // A \par inside a skipped group, such as a header, must not break the body text.
    if (st_.dest != Dest::Text && st_.dest != Dest::FieldResult) return;
    paragraph_.align = st_.align;
    doc_.paragraphs.push_back(std::move(paragraph_));
    // The moved-from paragraph is replaced, so the next one starts with no runs and left
    // alignment.
    paragraph_ = {};
  }

  // Called at a semicolon, at the next \f and at the end of the table. The buffer is emptied each
  // time, so a repeated call stores nothing.
  void FinishFontName() {
    std::string name = font_name_;
    font_name_.clear();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    if (font_index_ >= 0 && !name.empty()) fonts_[font_index_] = name;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  State st_;
  std::vector<State> stack_;
  bool pending_star_ = false;
  int skip_ = 0;
  int default_font_ = -1;
  std::map<int, std::string> fonts_;
  int font_index_ = -1;
  std::string font_name_;
  struct {
    int r = 0, g = 0, b = 0;
    // Tells an explicit black, with all components 0, from an entry that names no components.
    bool set = false;
  } color_;
  std::vector<std::optional<std::uint32_t>> colors_;
  std::string field_inst_;
  TRtfParagraph paragraph_;
  TRtfDocument doc_;
};

}  // namespace

std::string TRtfDocument::PlainText() const {
  std::string out;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    // The separator goes before every paragraph but the first, so the text does not end in an
    // extra line break.
    if (i > 0) out += '\n';
    for (const TRtfRun& r : paragraphs[i].runs) {
      for (std::size_t k = 0; k < r.text.size(); ++k) {
        // These three bytes are U+2028, the mark for \line. compare stops at the end of the
        // string, so a shorter tail simply does not match.
        if (r.text.compare(k, 3, "\xE2\x80\xA8") == 0) {
          out += '\n';
          // With the loop's own step this passes all three bytes.
          k += 2;
        } else {
          out += r.text[k];
        }
      }
    }
  }
  return out;
}

// substr shortens itself for a text under five bytes, which then compares unequal.
bool IsRichText(std::string_view text) { return text.substr(0, 5) == "{\\rtf"; }

std::optional<TRtfDocument> ReadRtf(std::string_view text) {
  if (!IsRichText(text)) return std::nullopt;
  return Reader(text).Read();
}

}  // namespace setup
