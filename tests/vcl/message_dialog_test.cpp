/*
 * Checks the on-screen message box: its button codes, its text, and what it does to the program's
 * forms while it is up. ShowMessageBoxDialog blocks until a button is pressed, so a BoxAnswerer is
 * armed first; its timer finds the box from inside the box's own loop, records the state and
 * clicks. The fixture turns on showing boxes under the offscreen platform, and the last test
 * leaves that off to check the unattended answers.
 */
#include "vcl/message_dialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/last_error.h"
#include "vcl/forms.h"
#include "vcl_test_app.h"

namespace {

using namespace platform;

// Presses `button` of the next message box from inside its loop, and records
// what the forms looked like meanwhile.
struct BoxAnswerer {
  BoxAnswerer(QMessageBox::StandardButton b, std::vector<vcl::TForm*> f)
      : button(b), forms(std::move(f)) {}
  QMessageBox::StandardButton button;
  std::vector<vcl::TForm*> forms;
  std::vector<bool> enabled_meanwhile;
  bool topmost_meanwhile = true;
  QString title;
  QString text;
  // Call this before the box is shown. The timer holds a pointer to this object, so the object
  // must live until the box has been answered.
  void Arm() {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [this, timer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Keeps polling until a message box is the active modal widget; earlier ticks do nothing.
      if (!box) return;
      // Stopped before the click, so that one armed timer answers one box. It has no parent and so
      // deletes itself.
      timer->stop();
      timer->deleteLater();
      title = box->windowTitle();
      text = box->text();
      for (vcl::TForm* f : forms) enabled_meanwhile.push_back(f->isEnabled());
      // Looks at the last form alone, so the list must not be empty and the topmost form has to
      // come last in it.
      topmost_meanwhile = (forms.back()->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
      box->button(button)->click();
    });
    timer->start();
  }
};

class MessageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { vcl::SetMessageBoxDialogOffscreen(true); }
  // The switch outlives a single test, and the unattended test below depends on it being off.
  void TearDown() override { vcl::SetMessageBoxDialogOffscreen(false); }
};

TEST_F(MessageDialogTest, FormsAreDisabledAndLoweredWhileTheBoxShowsAndRestoredAfter) {
  vcl::TForm plain, disabled, topmost;
  disabled.SetEnabled(false);
  // Set before Show because changing window flags hides a visible Qt widget. For the same reason
  // the end of the test checks that the form is visible again once its flag is restored.
  topmost.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  for (vcl::TForm* f : {&plain, &disabled, &topmost}) f->Show();

  BoxAnswerer answer{QMessageBox::No, {&plain, &disabled, &topmost}};
  answer.Arm();
  const int result = vcl::ShowMessageBoxDialog("Exit Setup?", "Exit", MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(result, IDNO);
  EXPECT_EQ(answer.title, "Exit");
  EXPECT_EQ(answer.enabled_meanwhile, (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(answer.topmost_meanwhile);
  EXPECT_TRUE(plain.isEnabled());
  // Enabling every form afterwards would be wrong: the one disabled beforehand has to remain so.
  EXPECT_FALSE(disabled.isEnabled());  // it stays as it was
  EXPECT_TRUE(topmost.isEnabled());
  EXPECT_TRUE(topmost.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(topmost.isVisible());
}

TEST_F(MessageDialogTest, TextAndCaptionReadInTheAnsiCodePage) {
  vcl::TForm form;
  form.Show();
  BoxAnswerer answer{QMessageBox::Ok, {&form}};
  answer.Arm();
  // In code page 1252, E9 is "é" and 80 is the euro sign; read as Latin-1, the latter would be a
  // control character.
  vcl::ShowMessageBoxDialog("Caf\xE9 \x80", "Caf\xE9", MB_OK);
  EXPECT_EQ(answer.title, QString::fromUtf8("Café"));
  EXPECT_EQ(answer.text, QString::fromUtf8("Café €"));
}

TEST_F(MessageDialogTest, ButtonsMapToTheirIdentifiers) {
  struct Case {
    UINT type;
    QMessageBox::StandardButton press;
    int expected;
  } cases[] = {
      {MB_OK, QMessageBox::Ok, IDOK},
      {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_ICONSTOP, QMessageBox::Ignore, IDIGNORE},
      {MB_YESNOCANCEL, QMessageBox::Yes, IDYES},
      {MB_RETRYCANCEL | MB_ICONEXCLAMATION, QMessageBox::Retry, IDRETRY},
  };
  vcl::TForm form;
  for (const auto& c : cases) {
    // Each case takes a fresh answerer, since a timer serves one box.
    BoxAnswerer answer{c.press, {&form}};
    answer.Arm();
    EXPECT_EQ(vcl::ShowMessageBoxDialog("text", "caption", c.type), c.expected) << c.type;
  }
}

TEST_F(MessageDialogTest, AnUnknownButtonSetFailsWithoutShowing) {
  // Cleared first, so the code read below can only come from this call. No answerer is armed, so a
  // box that did show would leave the test waiting.
  SetLastError(0);
  EXPECT_EQ(vcl::ShowMessageBoxDialog("text", "caption", 0x7), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(MessageDialogOffscreen, UnattendedBoxesAnswerWithTheirDefaultAndNeverWait) {
  // On a real display the dialog would wait for a person.
  if (QGuiApplication::platformName() != "offscreen")
    GTEST_SKIP() << "needs the offscreen platform";
  // The machine's own policy (KOVO_MSGBOX=default under CTest) answers before
  // any dialog; offscreen without it the dialog answers by default itself.
  EXPECT_EQ(MessageBoxA(nullptr, "Exit?", "Exit", MB_YESNO | MB_DEFBUTTON2), IDNO);
  // The second button of a Yes/No box is No, so the default answer is IDNO; with a plain OK box it
  // is IDOK.
  EXPECT_EQ(vcl::ShowMessageBoxDialog("Exit?", "Exit", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(vcl::ShowMessageBoxDialog("Done", "Info", MB_OK), IDOK);
}

}  // namespace
