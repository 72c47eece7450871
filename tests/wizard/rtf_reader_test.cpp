/*
 * Feeds RTF strings to ReadRtf and checks the document that comes back: paragraphs made of runs,
 * each run carrying its text, font, colour and link. Input that is not RTF yields no value, while
 * RTF that is cut short or badly nested still yields what could be read. The table of small cases
 * compares PlainText alone; formatting and links are checked on the runs themselves.
 */
#include "wizard/rtf_reader.h"

#include <gtest/gtest.h>

namespace {

using setup::ReadRtf;
using setup::TRtfAlign;
using setup::TRtfDocument;

TRtfDocument Read(const std::string& s) {
  auto doc = ReadRtf(s);
  // A failed read is reported here, and the test goes on with an empty document instead of reading
  // a missing value.
  EXPECT_TRUE(doc.has_value()) << s;
  return doc.value_or(TRtfDocument{});
}

TEST(RtfReader, NotRichTextReadsNothing) {
  // The signature has to be the very first bytes, in lower case and with its backslash.
  for (const char* s :
       {"", "Plain licence text", " {\\rtf1 leading space}", "{\\RTF1 upper}", "{rtf1}"})
    EXPECT_FALSE(ReadRtf(s).has_value()) << s;
}

TEST(RtfReader, TextOfTheCommonSubset) {
  struct Case {
    const char* name;
    const char* rtf;
    const char* text;
  } cases[] = {
      {"paragraphs and line breaks", "{\\rtf1 One\\par Two\\line Three\\par}", "One\nTwo\nThree"},
      {"last paragraph without par", "{\\rtf1 A\\par B}", "A\nB"},
      {"source line ends are not text", "{\\rtf1 A\r\nB\nC}", "ABC"},
      {"escaped specials", "{\\rtf1 \\\\ \\{ \\}}", "\\ { }"},
      {"code-page bytes", "{\\rtf1 caf\\'e9 \\'80}", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"unicode skips its fallback", "{\\rtf1 \\u8364?x}",
       "\xE2\x82\xAC"
       "x"},
      {"uc0 keeps the next character", "{\\rtf1\\uc0 \\u8364 x}",
       "\xE2\x82\xAC"
       "x"},
      {"uc2 skips two, hex counting as one", "{\\rtf1\\uc2 \\u233\\'3f\\'3fy}", "\xC3\xA9y"},
      {"negative unicode", "{\\rtf1 \\u-3?}", "\xEF\xBF\xBD"},
      {"tabs and named characters", "{\\rtf1 a\\tab b\\emdash\\bullet}",
       "a\tb\xE2\x80\x94\xE2\x80\xA2"},
      {"skipped destinations",
       "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}{\\stylesheet{\\s0 "
       "Normal;}}"
       "{\\info{\\title T}}{\\*\\generator Gen;}{\\pict 0102}{\\*\\unknown zz}Body}",
       "Body"},
      {"cut short keeps what was read", "{\\rtf1 abc\\b de", "abcde"},
      {"text after the last group is ignored", "{\\rtf1 a}}}b", "a"},
      {"binary data is skipped", "{\\rtf1 A{\\*\\blob\\bin5 }}{{x}B\\bin2 {}C}", "ABC"},
      {"space after a group is text", "{\\rtf1 {\\i a} b}", "a b"},
      {"control word delimiter space is not text", "{\\rtf1\\b  x}", " x"},
      {"hex cut off at the end", "{\\rtf1 a\\'4", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.rtf).PlainText(), c.text) << c.name;
}

TEST(RtfReader, FormattingFollowsGroupsAndTables) {
  const TRtfDocument doc = Read(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;}"
      "plain {\\b bold {\\i both}} \\ul under\\ulnone  \\f1\\fs32\\cf1 big\\plain  reset\\par"
      "\\qc centred\\par\\pard left}");
  ASSERT_EQ(doc.paragraphs.size(), 3u);
  const auto& runs = doc.paragraphs[0].runs;
  // Returns the first run that contains the text. If none does, the test fails but gets the first
  // run, so the checks after it still have something to look at.
  auto run_with = [&](const std::string& text) -> const setup::TRtfRun& {
    for (const auto& r : runs)
      if (r.text.find(text) != std::string::npos) return r;
    ADD_FAILURE() << "no run with " << text;
    return runs.front();
  };
  EXPECT_FALSE(run_with("plain").bold);
  EXPECT_EQ(run_with("plain").font_name, "Arial");
  EXPECT_TRUE(run_with("bold").bold);
  EXPECT_FALSE(run_with("bold").italic);
  EXPECT_TRUE(run_with("both").bold);
  EXPECT_TRUE(run_with("both").italic);
  EXPECT_TRUE(run_with("under").underline);
  EXPECT_FALSE(run_with("under").bold);  // the group's bold ended with it
  const auto& big = run_with("big");
  EXPECT_EQ(big.font_name, "Courier New");
  // Sizes stay in the half points of \fs, so 32 means 16 points.
  EXPECT_EQ(big.font_size, 32);
  ASSERT_TRUE(big.color.has_value());
  // Colours are 0x00BBGGRR, so full red is 0x0000FF. The empty entry before the first semicolon is
  // number 0, which makes red number 1.
  EXPECT_EQ(*big.color, 0x0000FFu);
  const auto& reset = run_with("reset");
  EXPECT_FALSE(reset.color.has_value());
  // After \plain the size is 0, meaning none was given, and the font is again the one \deff0
  // names.
  EXPECT_EQ(reset.font_size, 0);
  EXPECT_EQ(reset.font_name, "Arial");
  EXPECT_EQ(doc.paragraphs[1].align, TRtfAlign::Center);
  EXPECT_EQ(doc.paragraphs[2].align, TRtfAlign::Left);
}

TEST(RtfReader, HyperlinkFieldMarksItsResult) {
  const TRtfDocument doc = Read(
      "{\\rtf1 See {\\field{\\*\\fldinst{HYPERLINK \"http://example.com/a\"}}{\\fldrslt{\\ul our "
      "site}}}.}");
  EXPECT_EQ(doc.PlainText(), "See our site.");
  bool found = false;
  for (const auto& r : doc.paragraphs[0].runs) {
    if (r.text == "our site") {
      found = true;
      EXPECT_EQ(r.link, "http://example.com/a");
    } else {
      EXPECT_TRUE(r.link.empty()) << r.text;
    }
  }
  EXPECT_TRUE(found);
}

TEST(RtfReader, DeepNestingAndRandomBytesAreSafe) {
  std::string deep = "{\\rtf1 ";
  // None of these groups is ever closed. A reader that called itself once per brace could run out
  // of stack here.
  deep += std::string(100000, '{');
  deep += "x";
  EXPECT_NO_THROW(ReadRtf(deep));
  std::string noise = "{\\rtf1 ";
  // 7919 is odd, so the low byte runs through all 256 values before it repeats. The noise is the
  // same on every run, which keeps a failure repeatable.
  for (int i = 0; i < 5000; ++i) noise.push_back(static_cast<char>((i * 7919) & 0xFF));
  EXPECT_NO_THROW(ReadRtf(noise));
}

}  // namespace
