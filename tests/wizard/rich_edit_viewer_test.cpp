/*
 * Checks the viewer through what a user would see or touch: the plain text it shows, the character
 * formats in its document, the link under a point and the effect of a click. The text always goes
 * in through SetRTFText, with SetUseRichEdit deciding beforehand whether RTF is interpreted. The
 * link tests show the window first and wait for it, because PointOf turns a document position into
 * a place on the viewport.
 */
#include "wizard/rich_edit_viewer.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "temp_machine.h"
#include "vcl_test_app.h"

namespace {

using setup::TRichEditViewer;

std::string Shown(const TRichEditViewer& v) { return vcl::FromQString(v.toPlainText()); }

// Where character `pos` of the document is drawn, in viewport coordinates.
QPoint PointOf(TRichEditViewer& v, int pos) {
  QTextCursor c(v.document());
  c.setPosition(pos);
  const QRect r = v.cursorRect(c);
  // cursorRect is the thin caret in front of the character, so three pixels further right falls on
  // the character itself and not on its border with the one before.
  return {r.right() + 3, r.center().y()};
}

TEST(RichEditViewer, PlainTextIsShownUnchanged) {
  // Without {\rtf1 at its start the text counts as plain, so braces and \par stay literal in both
  // modes.
  const std::string text = "Licence {terms}\r\n\\par is not a command here\r\n\r\n\tEnd";
  const std::string expected = "Licence {terms}\n\\par is not a command here\n\n\tEnd";
  for (bool rich : {true, false}) {
    TRichEditViewer v(nullptr);
    v.SetUseRichEdit(rich);
    v.SetRTFText(text);
    EXPECT_EQ(Shown(v), expected) << rich;
  }
}

TEST(RichEditViewer, RichTextIsFormattedOnlyWithUseRichEdit) {
  const std::string rtf = "{\\rtf1 Hello {\\b world}\\par Bye}";
  TRichEditViewer v(nullptr);
  v.SetRTFText(rtf);
  EXPECT_EQ(Shown(v), "Hello world\nBye");
  QTextCursor c(v.document());
  // charFormat describes the character before the cursor: position 8 asks about the "o" of
  // "world", position 3 about the first "l" of "Hello".
  c.setPosition(8);
  EXPECT_TRUE(c.charFormat().font().bold());
  c.setPosition(3);
  EXPECT_FALSE(c.charFormat().font().bold());

  TRichEditViewer memo(nullptr);
  memo.SetUseRichEdit(false);
  memo.SetRTFText(rtf);
  EXPECT_EQ(Shown(memo), rtf);
}

TEST(RichEditViewer, TheEngineIsSharedAndReleasedByItsLastUser) {
  // The count is shared by all viewers, so the checks are relative to its value at the start.
  const int before = TRichEditViewer::RichEditUsers();
  {
    TRichEditViewer a(nullptr), b(nullptr), plain(nullptr);
    plain.SetUseRichEdit(false);
    a.SetRTFText("x");
    b.SetRTFText("{\\rtf1 y}");
    plain.SetRTFText("z");
    EXPECT_EQ(TRichEditViewer::RichEditUsers(), before + 2);
    // Turning rich edit off gives up the engine at once, while the viewer itself lives on.
    a.SetUseRichEdit(false);
    EXPECT_EQ(TRichEditViewer::RichEditUsers(), before + 1);
  }
  EXPECT_EQ(TRichEditViewer::RichEditUsers(), before);
}

TEST(RichEditViewer, UrlsInTheTextBecomeLinks) {
  TRichEditViewer v(nullptr);
  v.resize(400, 200);
  v.SetRTFText("Visit http://example.com/page. Or mail mailto:info@example.com now");
  v.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  // Position 8 lies inside the address, 2 in "Visit" and 42 in "mailto:". The full stop that ends
  // the sentence is not part of the link.
  EXPECT_EQ(v.LinkAt(PointOf(v, 8)), "http://example.com/page");
  EXPECT_EQ(v.LinkAt(PointOf(v, 2)), "");
  EXPECT_EQ(v.LinkAt(PointOf(v, 42)), "mailto:info@example.com");
}

TEST(RichEditViewer, ClickingALinkOpensItThroughTheShell) {
  kovo_test::TempMachine machine;
  const auto marker = kovo_test::MakeTempDir("rich_edit_link") / "opened";
  const auto script = machine.drive_c() / "open_me.sh";
  std::ofstream(script) << "#!/bin/sh\necho opened > '" << marker.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);

  TRichEditViewer v(nullptr);
  v.resize(400, 200);
  v.SetRTFText(
      "{\\rtf1 Run {\\field{\\*\\fldinst{HYPERLINK \"C:\\\\open_me.sh\"}}{\\fldrslt this}} now}");
  v.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  ASSERT_EQ(v.LinkAt(PointOf(v, 5)), "C:\\open_me.sh");
  QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, PointOf(v, 5));
  // The script runs as a process of its own, so its marker may appear late; the loop gives it up
  // to 100 * 50 ms = 5 seconds.
  for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
