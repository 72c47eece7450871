/*
 * Shows licence and information texts with formatting and clickable links in a read-only memo.
 * SetRTFText passes the bytes to ReadRtf, LoadDocument replays the resulting paragraphs and runs
 * through a text cursor, and DetectUrls then turns bare addresses into anchors. The mouse handlers
 * therefore only ask which anchor lies under the pointer. Viewers that have loaded text in rich
 * mode are tallied in one count shared by the process.
 */
#include "wizard/rich_edit_viewer.h"

#include <QMouseEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/shell_execute.h"
#include "vcl/fonts.h"
#include "wizard/rtf_reader.h"

namespace setup {

namespace {

// Counts viewers, not loads: holds_engine_ lets each viewer add at most one, however often it
// loads a text.
int g_rich_edit_users = 0;

constexpr int kSwShowNormal = 1;

Qt::Alignment AlignmentOf(TRtfAlign a) {
  switch (a) {
    case TRtfAlign::Center:
      return Qt::AlignHCenter;
    case TRtfAlign::Right:
      return Qt::AlignRight;
    case TRtfAlign::Justify:
      return Qt::AlignJustify;
    default:
      return Qt::AlignLeft;
  }
}

// Sets only the link properties, so DetectUrls can merge the result over a run without losing its
// font or weight.
void MarkLink(QTextCharFormat& f, const QString& href) {
  f.setAnchor(true);
  f.setAnchorHref(href);
  f.setForeground(vcl::ToQColor(vcl::clBlue));
  f.setFontUnderline(true);
}

}  // namespace

TRichEditViewer::TRichEditViewer(QWidget* parent) : vcl::TMemo(parent) {
  SetReadOnly(true);
  // Without tracking, Qt reports moves only while a button is down, and the hand cursor would not
  // appear on hovering.
  viewport()->setMouseTracking(true);
}

TRichEditViewer::~TRichEditViewer() { Release(); }

int TRichEditViewer::RichEditUsers() { return g_rich_edit_users; }

void TRichEditViewer::Acquire() {
  if (holds_engine_) return;
  holds_engine_ = true;
  ++g_rich_edit_users;
}

void TRichEditViewer::Release() {
  if (!holds_engine_) return;
  holds_engine_ = false;
  --g_rich_edit_users;
}

// Leaving rich mode gives up the engine at once; entering it takes nothing until SetRTFText runs.
void TRichEditViewer::SetUseRichEdit(bool v) {
  if (v == use_rich_edit_) return;
  use_rich_edit_ = v;
  if (!v) Release();
  // A new window keeps the text, not its formatting.
  const std::string text = Text();
  clear();
  SetText(text);
}

void TRichEditViewer::SetRTFText(const std::string& text) {
  if (!use_rich_edit_) {
    SetText(text);
    return;
  }
  // Taken before parsing, so a viewer whose text turns out to be plain counts as a user too.
  Acquire();
  if (const auto doc = ReadRtf(text)) {
    LoadDocument(*doc);
  } else {
    SetText(text);
  }
  // Runs after both branches, so plain text gets its links as well.
  DetectUrls();
  moveCursor(QTextCursor::Start);
}

void TRichEditViewer::LoadDocument(const TRtfDocument& doc) {
  clear();
  const QFont base = font();
  QTextCursor cursor(document());
  bool first = true;
  for (const TRtfParagraph& p : doc.paragraphs) {
    QTextBlockFormat block;
    block.setAlignment(AlignmentOf(p.align));
    // A cleared document still has one empty block; the first paragraph reuses it, or a blank line
    // would stand on top.
    if (first)
      cursor.setBlockFormat(block);
    else
      cursor.insertBlock(block);
    first = false;
    for (const TRtfRun& run : p.runs) {
      QTextCharFormat f;
      QFont qf = base;
      if (!run.font_name.empty()) {
        // Sizes are half-points, and 144 is 72 points times 2: at 96 pixels per inch a size of 24
        // (12 points) gives 16 pixels.
        const int height = run.font_size > 0 ? -vcl::MulDiv(run.font_size, vcl::kPixelsPerInch, 144)
                                             : -base.pixelSize();
        qf = vcl::ToQFont(run.font_name, height, 0);
      } else if (run.font_size > 0) {
        qf.setPixelSize(vcl::MulDiv(run.font_size, vcl::kPixelsPerInch, 144));
      }
      qf.setBold(run.bold);
      qf.setItalic(run.italic);
      qf.setUnderline(run.underline);
      f.setFont(qf);
      if (run.color) f.setForeground(vcl::ToQColor(static_cast<vcl::TColor>(*run.color)));
      // Must follow setFont and the run's colour, since the link's underline and blue are meant to
      // win over both.
      if (!run.link.empty()) MarkLink(f, QString::fromUtf8(run.link.c_str()));
      cursor.insertText(QString::fromUtf8(run.text.data(), static_cast<qsizetype>(run.text.size())),
                        f);
    }
  }
}

void TRichEditViewer::DetectUrls() {
  static const QRegularExpression url(
      QStringLiteral(R"((?:https?://|ftp://|file:|mailto:|news:|telnet:|www\.)[^\s<>"']+)"),
      QRegularExpression::CaseInsensitiveOption);
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    const QString text = b.text();
    auto it = url.globalMatch(text);
    while (it.hasNext()) {
      const auto m = it.next();
      QString found = m.captured(0);
      // Closing punctuation usually belongs to the sentence, not the address.
      while (!found.isEmpty() && QStringLiteral(".,;:!?)]").contains(found.back())) found.chop(1);
      if (found.isEmpty()) continue;
      QTextCursor c(document());
      c.setPosition(b.position() + static_cast<int>(m.capturedStart(0)));
      // The end comes from the trimmed length, so closing punctuation stays outside the link.
      c.setPosition(b.position() + static_cast<int>(m.capturedStart(0) + found.size()),
                    QTextCursor::KeepAnchor);
      // A HYPERLINK field keeps its own target even if its visible text looks like an address. The
      // format tested is that of the last selected character.
      if (c.charFormat().isAnchor()) continue;
      QTextCharFormat f;
      MarkLink(f, found);
      c.mergeCharFormat(f);
    }
  }
}

std::string TRichEditViewer::LinkAt(const QPoint& viewport_pos) const {
  return vcl::FromQString(anchorAt(viewport_pos));
}

void TRichEditViewer::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && use_rich_edit_) {
    const std::string link = LinkAt(e->position().toPoint());
    if (!link.empty()) {
      platform::ShellExecuteA(nullptr, "open", link.c_str(), nullptr, nullptr, kSwShowNormal);
      // The base class is not called for a link, so the click does not also place the caret or
      // start a selection.
      e->accept();
      return;
    }
  }
  vcl::TMemo::mousePressEvent(e);
}

void TRichEditViewer::mouseMoveEvent(QMouseEvent* e) {
  const bool over_link = use_rich_edit_ && !LinkAt(e->position().toPoint()).empty();
  viewport()->setCursor(over_link ? Qt::PointingHandCursor : Qt::IBeamCursor);
  vcl::TMemo::mouseMoveEvent(e);
}

}  // namespace setup
