/*
 * Checks how a wizard form gets its dialog font and its place on the screen. The font tests put
 * font data into the global setup records, call SetFormFont on a 495 x 358 dialog with one edit
 * box, and compare font, client size and control bounds. Sizes scale by the height of the font in
 * use, 13, over the height the form was designed with. The records must be filled before the call.
 */
#include "wizard/form_layout.h"

#include <QGuiApplication>
#include <QScreen>

#include "startup/setup_records.h"
#include "vcl/std_controls.h"
#include "vcl_test_app.h"

namespace {

using namespace setup;

class FormFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupHeader = TSetupHeaderRec{};
    SetupFonts = TSetupFontRec{};
    form.SetBorderStyle(vcl::bsDialog);
    form.SetClientSize(495, 358);
    form.move(10, 20);
    edit = new vcl::TEdit(&form);
    edit->SetBounds(36, 48, 265, 21);
  }
  vcl::TForm form;
  vcl::TEdit* edit;
};

TEST_F(FormFontTest, DesignFontAtItsHeightKeepsTheLayout) {
  SetupFonts.DialogFontName = "MS Sans Serif";
  SetupFonts.DialogFontSize = 8;
  SetupFonts.DialogFontBaseHeight = 13;
  SetFormFont(form);
  EXPECT_EQ(form.Font().Name, "MS Sans Serif");
  // Eight points at 96 dpi are 8 * 96 / 72 = 10.67, rounded to 11.
  EXPECT_EQ(form.Font().Height, -11);
  EXPECT_EQ(form.ClientWidth(), 495);
  EXPECT_EQ(edit->geometry(), QRect(36, 48, 265, 21));
}

TEST_F(FormFontTest, AnotherHeightScalesControlsAndClientSize) {
  SetupFonts.DialogFontName = "MS Sans Serif";
  SetupFonts.DialogFontSize = 8;
  SetupFonts.DialogFontBaseHeight = 16;  // designed with a bigger font: shrink by 13/16
  SetFormFont(form);
  EXPECT_EQ(form.ClientWidth(), vcl::MulDiv(495, 13, 16));
  EXPECT_EQ(form.ClientHeight(), vcl::MulDiv(358, 13, 16));
  EXPECT_EQ(edit->x(), vcl::MulDiv(36, 13, 16));
  // Both edges are scaled and then subtracted: 301 gives 245 and 36 gives 29, so the width is 216.
  // Scaling 265 alone would give 215.
  EXPECT_EQ(edit->width(), vcl::MulDiv(36 + 265, 13, 16) - vcl::MulDiv(36, 13, 16));
  EXPECT_EQ(form.pos(), QPoint(10, 20));
}

TEST_F(FormFontTest, MissingFontFallsBackAndUsesTheDefaultDesignHeight) {
  SetupFonts.DialogFontName = "No Such Face";
  SetupFonts.DialogFontSize = 12;
  SetupFonts.DialogFontBaseHeight = 20;  // ignored: the font was not found
  SetFormFont(form);
  EXPECT_EQ(form.Font().Name, vcl::DefaultDialogFontName());
  // Twelve points would give -16, so the requested size is dropped along with the face.
  EXPECT_EQ(form.Font().Height, -11);
  EXPECT_EQ(form.ClientWidth(), 495);
}

TEST(CenterForm, MiddleOfTheScreenWithoutABackgroundWindow) {
  SetupHeader = TSetupHeaderRec{};
  vcl::TForm form;
  form.SetBorderStyle(vcl::bsDialog);
  form.SetClientSize(200, 100);
  CenterForm(form);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(form.pos(), QPoint(screen.width() / 2 - 100, screen.height() / 2 - 50));
  form.SetClientSize(5000, 5000);
  CenterForm(form);
  // The form is larger than the screen, so the centred position would be negative; it is held at
  // 0.
  EXPECT_EQ(form.pos(), QPoint(0, 0));
}

}  // namespace
