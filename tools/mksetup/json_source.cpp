/*
 * Parses JSON text twice, first to note the line of each value and then to build the document. In
 * the first pass the iterator moves a shared mark forward as the lexer reads, and the observer
 * turns that mark into a line number at each parser event. A stack of frames, one per open object
 * or array, gives the JSON pointer under which the line is stored. Errors found in this pass are
 * thrown with their line, so the second pass gets only text that passed.
 */
#include "json_source.h"

#include <iterator>
#include <set>
#include <vector>

#include "manifest_error.h"

namespace mksetup {

using nlohmann::json;

namespace {

// An input iterator that tells the parser's observer how far the lexer has read.
struct TCountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* P = nullptr;
  // Shared by all copies of the starting iterator, so whichever copy advances moves the same mark.
  // It is null in the end iterator, which has nothing to report.
  const char** Furthest = nullptr;

  reference operator*() const { return *P; }
  TCountingIterator& operator++() {
    ++P;
    // The mark only moves forward; a copy that lags behind must not pull it back.
    if (Furthest && P > *Furthest) *Furthest = P;
    return *this;
  }
  TCountingIterator operator++(int) {
    TCountingIterator t = *this;
    ++*this;
    return t;
  }
  bool operator==(const TCountingIterator& o) const { return P == o.P; }
  bool operator!=(const TCountingIterator& o) const { return P != o.P; }
};

// Records the line of every value while nlohmann builds nothing: the document
// itself comes from a second, ordinary parse.
class TLineObserver : public json::json_sax_t {
 public:
  // Text, mark and line map are held by reference or pointer, so they must outlive the observer.
  TLineObserver(const std::string& text, const char** furthest, std::map<std::string, int>& lines,
                std::string name)
      : text_(text), furthest_(furthest), lines_(lines), name_(std::move(name)) {}

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(json::number_integer_t) override { return Value(); }
  bool number_unsigned(json::number_unsigned_t) override { return Value(); }
  bool number_float(json::number_float_t, const json::string_t&) override { return Value(); }
  bool string(json::string_t&) override { return Value(); }
  bool binary(json::binary_t&) override { return Value(); }
  bool start_object(std::size_t) override {
    // The order matters. The depth is checked before anything is stored, then Value files the
    // container under its parent's path, and only then is its own frame pushed; pushing first
    // would file it one level too deep.
    Deeper();
    Value();
    frames_.push_back({true, 0, 0, {}, {}, {}});
    return true;
  }
  bool end_object() override { return Pop(); }
  bool start_array(std::size_t) override {
    Deeper();
    Value();
    frames_.push_back({false, 0, 0, {}, {}, {}});
    return true;
  }
  bool end_array() override { return Pop(); }
  bool key(json::string_t& k) override {
    Frame& f = frames_.back();
    // Each object has its own set, so sibling objects may use the same key. The ordinary parse
    // would accept a repeated key without a word, so it has to be caught here.
    if (!f.Keys.insert(k).second)
      throw TManifestError(name_, CurrentLine(), "key \"" + k + "\" given twice");
    f.Key = k;
    // Kept now because the value may stand some lines below its key; Value uses this line for
    // members.
    f.KeyLine = CurrentLine();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // Throwing ends the whole parse, so ParseJsonSource never goes on to build a document from
    // broken text.
    throw TManifestError(name_, CurrentLine(), "JSON syntax error: " + std::string(e.what()));
  }

 private:
  struct Frame {
    bool IsObject;
    std::size_t Current;  // index of the array element being read
    std::size_t Next;
    std::string Key;
    int KeyLine;
    std::set<std::string> Keys;
  };

  // The line of the last character the lexer consumed that is not blank.
  int CurrentLine() const {
    const char* begin = text_.data();
    const char* p = *furthest_;
    while (p > begin && (p[-1] == ' ' || p[-1] == '\t' || p[-1] == '\r' || p[-1] == '\n')) --p;
    if (p > begin) --p;
    // counted_ and line_ survive between calls, so each call scans only what was read since the
    // last one instead of starting over.
    while (counted_ < p) {
      if (*counted_ == '\n') ++line_;
      ++counted_;
    }
    while (counted_ > p) {  // never needed by the parser's order, kept for safety
      --counted_;
      if (*counted_ == '\n') --line_;
    }
    return line_;
  }

  // Escapes a key as JSON pointers do, so the paths match what to_string yields in LineOf: "a/b~c"
  // becomes "a~1b~0c".
  static std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '~')
        out += "~0";
      else if (c == '/')
        out += "~1";
      else
        out += c;
    }
    return out;
  }

  bool Value() {
    // Array elements number themselves: the first takes 0 and leaves Next at 1. Object members use
    // the Key that the key event has just set.
    if (!frames_.empty() && !frames_.back().IsObject)
      frames_.back().Current = frames_.back().Next++;
    // Stays empty for the root value, as no frame is open yet. The second element of an array
    // under key "a" gets "/a/1".
    std::string path;
    for (const Frame& f : frames_)
      path.append("/").append(f.IsObject ? Escape(f.Key) : std::to_string(f.Current));
    int line = CurrentLine();
    if (!frames_.empty() && frames_.back().IsObject) line = frames_.back().KeyLine;
    lines_[path] = line;
    return true;
  }
  // A manifest is a few levels deep; without a bound every value's path and
  // line entry would grow with the depth.
  void Deeper() const {
    // frames_ holds the containers already open, so 64 may be open at once and the 65th is
    // refused.
    if (frames_.size() >= MaxJsonDepth)
      throw TManifestError(name_, CurrentLine(),
                           "JSON nested deeper than " + std::to_string(MaxJsonDepth) + " levels");
  }
  bool Pop() {
    frames_.pop_back();
    return true;
  }

  const std::string& text_;
  const char** furthest_;
  std::map<std::string, int>& lines_;
  std::string name_;
  std::vector<Frame> frames_;
  // Null until Start points it at the text, which has to happen before the first parser event. It
  // is mutable, like line_, because CurrentLine is const and only moves its cached position.
  mutable const char* counted_ = nullptr;
  mutable int line_ = 1;

 public:
  void Start() { counted_ = text_.data(); }
};

}  // namespace

int TJsonSource::LineOf(const json::json_pointer& Pointer) const {
  // The nearest enclosing value that has a line.
  json::json_pointer p = Pointer;
  for (;;) {
    // Each turn drops the last step: "/a/3/b" is tried first, then "/a/3", "/a" and the root. A
    // member that is absent is thus reported at the line of the object that lacks it.
    auto it = Lines.find(p.to_string());
    if (it != Lines.end()) return it->second;
    // The root's parent is the root itself, so without this exit the loop would not end when no
    // line is recorded.
    if (p.empty()) return 1;
    p = p.parent_pointer();
  }
}

TJsonSource ParseJsonSource(const std::string& Text, const std::string& Name) {
  TJsonSource source;
  const char* furthest = Text.data();
  TLineObserver observer(Text, &furthest, source.Lines, Name);
  observer.Start();
  TCountingIterator first{Text.data(), &furthest};
  TCountingIterator last{Text.data() + Text.size(), nullptr};
  // The result can be ignored because each callback of the observer either returns true or throws.
  json::sax_parse(first, last, &observer);
  source.Root = json::parse(Text);
  return source;
}

}  // namespace mksetup
