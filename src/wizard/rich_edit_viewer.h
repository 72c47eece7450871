// TRichEditViewer: the read-only viewer of the licence and information texts.
//
// With UseRichEdit (the default) it shows rich text through the program's own
// reader (rtf_reader.h), detects URLs, and opens a clicked link with the
// shell's "open" verb; text that is not rich text is shown as it stands.
// Without UseRichEdit it is a plain memo.
#pragma once

#include <string>

#include "vcl/std_controls.h"

namespace setup {

struct TRtfDocument;

class TRichEditViewer : public vcl::TMemo {
 public:
  explicit TRichEditViewer(QWidget* parent);
  ~TRichEditViewer() override;

  bool UseRichEdit() const { return use_rich_edit_; }
  // Switching it keeps the text but drops its formatting, as recreating the
  // window does.
  void SetUseRichEdit(bool v);
  // Loads a text, rich or plain.
  void SetRTFText(const std::string& text);

  // The link target under a viewport point; empty when none.
  std::string LinkAt(const QPoint& viewport_pos) const;
  // How many viewers hold the rich-text engine (shared by all of them).
  static int RichEditUsers();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void Acquire();
  void Release();
  void LoadDocument(const TRtfDocument& doc);
  void DetectUrls();

  bool use_rich_edit_ = true;
  bool holds_engine_ = false;
};

}  // namespace setup
