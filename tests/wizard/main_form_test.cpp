/*
 * Drives the main window through painting, style, closing, keyboard, minimising and step changes.
 * The fixture resets the global header and messages; a test then adjusts them and calls Show(),
 * which builds the form, waits for it and returns its picture for pixel checks. Message boxes are
 * answered from an environment variable in place of a user. The step tests set CurStep directly
 * and watch a script callback, so that no installation has to run.
 */
#include "wizard/main_form.h"

#include <QTest>

#include "install/install_driver.h"
#include "platform/msgbox.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "startup/setup_records.h"
#include "test_services.h"
#include "vcl/std_controls.h"
#include "vcl/window_registry.h"
#include "vcl_test_app.h"
#include "wizard/child_form.h"

namespace {

using namespace setup;

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupHeader = TSetupHeaderRec{};
    SetupFonts = TSetupFontRec{};
    SetupHeader.Options.Include(shWindowVisible);
    SetupHeader.BackColor = vcl::clBlue;
    SetupHeader.BackColor2 = vcl::clBlack;
    SetupMessages.fill("");
    SetupMessages[msgSetupWindowTitle] = "Setup - %1";
    SetupMessages[msgExitSetupMessage] = "Setup is not complete. Exit Setup?";
    SetupMessages[msgExitSetupTitle] = "Exit Setup";
    ApplicationShowMainForm = true;
  }
  void TearDown() override {
    form.reset();
    qunsetenv("KOVO_MSGBOX");
    qputenv("KOVO_MSGBOX", "default");
  }
  // The constructor itself makes the window visible when shWindowVisible is set, so header changes
  // must come before this call. The wait uses EXPECT because ASSERT cannot return from a function
  // with a result.
  QImage Show() {
    form = std::make_unique<TMainForm>();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return kovo_test::Grab(*form);
  }
  // Answers the next message boxes of this process from a list.
  static void Answer(const char* answers) {
    // The list is set before the reset, so that answers read after the reset come from the new
    // list.
    qputenv("KOVO_MSGBOX", answers);
    platform::ResetMessageBoxAnswers();
  }
  std::unique_ptr<TMainForm> form;
};

// The band that paints row (or column) p of a length-n edge: the bands run
// from n*i div 63 to n*(i+1) div 63, rounded.
int BandOf(int p, int n) {
  // The bands meet without gaps: for n = 480, band 0 ends at 480 / 63 = 7.62, rounded to 8, and
  // band 1 covers rows 8 to 14. Band 63 would start at n itself, so a row inside the edge gets 62
  // at most and the pure end colour is not reached.
  for (int i = 0; i < 64; ++i)
    if (p >= vcl::MulDiv(n, i, 63) && p < vcl::MulDiv(n, i + 1, 63)) return i;
  return -1;
}

TEST(GradientColor, EachByteMovesByIntegerSteps) {
  EXPECT_EQ(GradientColor(vcl::clBlue, vcl::clBlack, 0), vcl::clBlue);
  EXPECT_EQ(GradientColor(vcl::clBlue, vcl::clBlack, 63), vcl::clBlack);
  // 255 + (0 - 255) * 1 div 63: -4.05 truncates toward zero to -4.
  EXPECT_EQ(GradientColor(vcl::clBlue, vcl::clBlack, 1), vcl::RGB(0, 0, 251));
  // Step 32 of 63: red is 10 + 320 / 63 = 15, green is 200 - 50 = 150 because 3200 / 63 = 50.79 is
  // cut to 50, and blue is 2016 / 63 = 32.
  EXPECT_EQ(GradientColor(vcl::RGB(10, 200, 0), vcl::RGB(20, 100, 63), 32), vcl::RGB(15, 150, 32));
  // System colours are resolved first.
  EXPECT_EQ(GradientColor(vcl::clBtnFace, vcl::clBtnFace, 17), vcl::RGB(0xC0, 0xC0, 0xC0));
}

TEST_F(MainFormTest, TopToBottomBandsMatchTheRulePixelForPixel) {
  const QImage img = Show();
  ASSERT_EQ(form->Palette().size(), 64u);
  const int w = img.width(), h = img.height();
  // One image pixel per form pixel; otherwise the band positions computed below would not match
  // the picture.
  EXPECT_EQ(w, form->width());
  for (int y = 0; y < h; ++y) {
    const int expected = GradientColor(vcl::clBlue, vcl::clBlack, BandOf(y, h));
    for (int x = 0; x < w; ++x)
      if (kovo_test::PixelColor(img, x, y) != expected) {
        ADD_FAILURE() << "pixel " << x << "," << y;
        // One wrong pixel is enough; going on could report thousands.
        return;
      }
  }
}

TEST_F(MainFormTest, LeftToRightBandsMatchTheRulePixelForPixel) {
  SetupHeader.Options.Include(shBackColorLeftToRight);
  SetupHeader.BackColor = vcl::RGB(0, 128, 0);
  SetupHeader.BackColor2 = vcl::RGB(255, 255, 255);
  const QImage img = Show();
  for (int x = 0; x < img.width(); ++x) {
    const int expected =
        GradientColor(SetupHeader.BackColor, SetupHeader.BackColor2, BandOf(x, img.width()));
    for (int y = 0; y < img.height(); ++y)
      if (kovo_test::PixelColor(img, x, y) != expected) {
        ADD_FAILURE() << "pixel " << x << "," << y;
        return;
      }
  }
}

TEST_F(MainFormTest, EqualColoursGiveAPlainFillAndNoPalette) {
  SetupHeader.BackColor = SetupHeader.BackColor2 = vcl::clTeal;
  const QImage img = Show();
  EXPECT_TRUE(form->Palette().empty());
  // A plain fill has no band edges to hit, so every seventh pixel in each direction is enough.
  for (int y = 0; y < img.height(); y += 7)
    for (int x = 0; x < img.width(); x += 7)
      ASSERT_EQ(kovo_test::PixelColor(img, x, y), vcl::clTeal);
}

// The bounding box of the pixels of one colour in a region.
QRect BoxOf(const QImage& img, const QRect& region, int color) {
  // Starts as a null rectangle, which takes over the first one united with it. It stays empty when
  // the colour does not occur, so its edges mean something only after a check for that.
  QRect box;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x)
      if (kovo_test::PixelColor(img, x, y) == color) box |= QRect(x, y, 1, 1);
  return box;
}

TEST_F(MainFormTest, TitleAndFooterAreWhiteWithBlackShadows) {
  // A plain background that is neither white nor black, so that both colours can come only from
  // the text.
  SetupHeader.BackColor = SetupHeader.BackColor2 = vcl::clNavy;
  SetupHeader.AppName = "My Program";
  SetupHeader.AppFooterText = "Footer text";
  const QImage img = Show();
  const int w = img.width(), h = img.height();
  EXPECT_EQ(form->Caption(), "Setup - My Program");

  // Title and footer lie in different halves, so each can be boxed on its own.
  const QRect top(0, 0, w, h / 2), bottom(0, h / 2, w, h / 2);
  const QRect title_white = BoxOf(img, top, vcl::clWhite),
              title_black = BoxOf(img, top, vcl::clBlack);
  ASSERT_FALSE(title_white.isEmpty());
  EXPECT_GE(title_white.left(), 8);
  EXPECT_LE(title_white.top(), 8 + 12);
  // The shadow lies 4 pixels right and down. The right and bottom edges are compared because there
  // it sticks out beyond the white text.
  EXPECT_EQ(title_black.right(), title_white.right() + 4);
  EXPECT_EQ(title_black.bottom(), title_white.bottom() + 4);
  EXPECT_GT(title_white.height(), 20);  // Arial 29 bold italic stand-in

  const QRect foot_white = BoxOf(img, bottom, vcl::clWhite),
              foot_black = BoxOf(img, bottom, vcl::clBlack);
  ASSERT_FALSE(foot_white.isEmpty());
  EXPECT_LE(foot_white.right(), w - 7);
  // With the check above, this lets the last glyph end in any of four columns, w - 10 to w - 7, to
  // allow for its side bearing.
  EXPECT_GE(foot_white.right(), w - 10);
  EXPECT_GE(foot_white.bottom(), h - 12);
  EXPECT_EQ(foot_black.right(), foot_white.right() + 1);
  EXPECT_EQ(foot_black.bottom(), foot_white.bottom() + 1);
  EXPECT_LT(foot_white.height(), 14);
}

TEST_F(MainFormTest, WindowStyleFollowsTheHeader) {
  Show();
  EXPECT_EQ(form->BorderStyle(), vcl::bsNone);
  // The form is destroyed before the header changes, and the next one is built from the new
  // options. The options add up: resizable is tested with the caption still on.
  form.reset();
  SetupHeader.Options.Include(shWindowShowCaption);
  Show();
  EXPECT_EQ(form->BorderStyle(), vcl::bsSingle);
  form.reset();
  SetupHeader.Options.Include(shWindowResizable);
  Show();
  EXPECT_EQ(form->BorderStyle(), vcl::bsSizeable);
  form.reset();
  SetupHeader.Options.Exclude(shWindowVisible);
  // Built without Show(), whose wait would fail for a window that stays hidden.
  form = std::make_unique<TMainForm>();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, CloseQueryAsksUnlessBusyOrFinished) {
  Show();
  NeedToAbortInstall = false;
  form->CurStep = csWizard;
  Answer("no");
  EXPECT_FALSE(form->CloseQuery());
  Answer("yes");
  EXPECT_TRUE(form->CloseQuery());
  EXPECT_FALSE(NeedToAbortInstall);
  // During the installation a confirmed exit only asks it to stop: the
  // window stays until the rollback has run.
  form->CurStep = csCopy;
  Answer("no");
  EXPECT_FALSE(form->CloseQuery());
  EXPECT_FALSE(NeedToAbortInstall);
  Answer("yes");
  EXPECT_FALSE(form->CloseQuery());
  EXPECT_TRUE(NeedToAbortInstall);
  NeedToAbortInstall = false;
  // SIGINT or SIGTERM during the installation: the same request, no question.
  form->TerminationRequested();
  EXPECT_TRUE(NeedToAbortInstall);
  EXPECT_FALSE(vcl::Application()->Terminated());
  NeedToAbortInstall = false;
  form->Busy = true;
  // A yes is ready, so the refusal can come only from Busy.
  Answer("yes");
  EXPECT_FALSE(form->CloseQuery());
  form->Busy = false;
  form->CurStep = csFinished;
  Answer("no");  // not asked at all
  EXPECT_TRUE(form->CloseQuery());
  // The unattended default is No.
  form->CurStep = csWizard;
  qputenv("KOVO_MSGBOX", "default");
  EXPECT_FALSE(form->CloseQuery());
}

TEST(AboutBoxText, TemplateNeedsAllFourPlaceholders) {
  const std::string builtin =
      "Kovo Setup version 2.0.6-dev with Zem 2.0.6-dev\r\n"
      "Copyright (C) 2026 the Kovo Setup developers. Script engine: Zem.\r\n\r\n"
      "Kovo Setup home page:\r\nhttps://kovo-setup.example.org/";
  EXPECT_EQ(AboutBoxText("%1 version %2\r\n%3\r\n\r\n%1 home page:\r\n%4", ""), builtin);
  // %4 is missing here, and an empty template lacks all four, so both give the built-in text. With
  // all four present, another order or a repeated %1 is accepted.
  EXPECT_EQ(AboutBoxText("%1 %2 %3 (no home page)", ""), builtin);
  EXPECT_EQ(AboutBoxText("", "Translated by Ann."), builtin + "\r\n\r\nTranslated by Ann.");
  EXPECT_EQ(AboutBoxText("%4|%3|%2|%1", ""),
            "https://kovo-setup.example.org/|Copyright (C) 2026 the Kovo Setup developers. Script "
            "engine: "
            "Zem.|2.0.6-dev with Zem 2.0.6-dev|Kovo Setup");
}

TEST_F(MainFormTest, AboutCommandShowsTheBoxUnlessBusy) {
  SetupMessages[msgAboutSetupTitle] = "About Setup";
  Show();
  testing::internal::CaptureStderr();
  // The command sent while busy must print nothing, so only the second one may leave a box in the
  // captured output.
  form->Busy = true;
  form->SystemCommand(TMainForm::kAboutCommand);
  form->Busy = false;
  form->SystemCommand(TMainForm::kAboutCommand);
  const std::string printed = testing::internal::GetCapturedStderr();
  // First and last match at the same place mean exactly one box. Both searches would also agree if
  // nothing were found, which the next check rules out.
  EXPECT_EQ(printed.find("MessageBox [About Setup] Kovo Setup version"),
            printed.rfind("MessageBox ["));
  EXPECT_NE(printed.find("MessageBox [About Setup]"), std::string::npos) << printed;
}

TEST_F(MainFormTest, KeysAreSwallowedAndBringTheWizardForward) {
  Show();
  TSetupChildForm wizard(form.get());
  wizard.resize(200, 100);
  vcl::TEdit* edit = new vcl::TEdit(&wizard);
  wizard.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  // The main window is activated first, or the final wait could pass without the key doing
  // anything.
  form->activateWindow();
  QTest::keyClick(form.get(), Qt::Key_A);
  EXPECT_TRUE(edit->Text().empty());
  EXPECT_TRUE(QTest::qWaitForWindowActive(&wizard));
}

TEST_F(MainFormTest, MinimisingHidesOwnedDialogsAndRestoringShowsThemUnlessKeptHidden) {
  Show();
  TSetupChildForm wizard(form.get()), kept(form.get());
  wizard.Show();
  kept.Show();
  vcl::Application()->Minimize();
  QTRY_VERIFY(!wizard.isVisible());
  EXPECT_FALSE(kept.isVisible());
  EXPECT_TRUE(form->AppMinimized);
  // Set while both dialogs are already hidden, so it acts on the restore alone.
  kept.KeepHidden = true;
  vcl::Application()->Restore();
  QTRY_VERIFY(wizard.isVisible());
  EXPECT_FALSE(kept.isVisible());
  EXPECT_FALSE(form->AppMinimized);
}

// WM_NextStep through the window's handle (as a script sends it) ends only a
// step that waits for it, the Finished page here, and only once no script
// call runs; during csCopy the installation ends the step, so it is dropped.
TEST_F(MainFormTest, NextStepMessageEndsOnlyAWaitingStepOnceNoScriptRuns) {
  Show();
  form->OnClose = {};  // the application goes on after csTerminate
  kovo_test::TestServices services;
  std::vector<TCurStep> announced;
  services.script.cur_step_changed = [&](TCurStep s) { announced.push_back(s); };
  HasCode = true;
  NeedsRestart = false;
  form->CurStep = csCopy;
  EXPECT_EQ(vcl::SendMessage(form->Handle(), TMainForm::WM_NextStep, 0, 0), 0);
  // Gives a posted step 20 ms to run; without the wait, the check below would pass even if the
  // step were merely late.
  QTest::qWait(20);
  EXPECT_EQ(form->CurStep, csCopy);

  form->CurStep = csFinished;
  services.script.running = true;
  // The message is accepted but held back while the script runs, and takes effect later without
  // being sent again.
  EXPECT_TRUE(vcl::PostMessage(form->Handle(), TMainForm::WM_NextStep, 0, 0));
  QTest::qWait(20);
  EXPECT_EQ(form->CurStep, csFinished);
  services.script.running = false;
  QTRY_COMPARE(form->CurStep, csTerminate);
  EXPECT_EQ(announced, std::vector<TCurStep>{csTerminate});
  EXPECT_FALSE(vcl::Application()->Terminated());
  HasCode = false;
}

// Last in this program: the step machine ends the application.
TEST_F(MainFormTest, PostedNextStepRunsFromTheMessageLoopAndTerminateClosesTheWindow) {
  Show();
  kovo_test::TestServices services;
  std::vector<TCurStep> announced;
  services.script.cur_step_changed = [&](TCurStep s) { announced.push_back(s); };
  HasCode = true;
  NeedsRestart = false;
  form->CurStep = csFinished;
  form->Outcome = TRunOutcome::Installed;
  form->PostNextStep();
  EXPECT_TRUE(vcl::Application()->CallsPending());
  // Posting only queues the step. Nothing is announced until ProcessMessages runs the queue.
  EXPECT_TRUE(announced.empty());
  vcl::Application()->ProcessMessages();
  EXPECT_FALSE(vcl::Application()->CallsPending());
  EXPECT_EQ(announced, std::vector<TCurStep>{csTerminate});
  EXPECT_EQ(form->CurStep, csTerminate);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(vcl::Application()->Terminated());
  // Ending the last step after an installation must not turn its result into a cancel.
  EXPECT_EQ(form->Outcome, TRunOutcome::Installed);
  HasCode = false;
  // A signal before the installation ends the run as a cancel.
  form->CurStep = csWizard;
  form->TerminationRequested();
  EXPECT_EQ(form->Outcome, TRunOutcome::CancelledBeforeInstall);
}

}  // namespace
