/*
 * Drives forms and controls through real event loops and checks what their handlers, properties
 * and results show. ShowModal blocks, so a modal test first queues its step on a timer; the step
 * then runs inside the loop and has to end it, or the test would hang. Non-modal tests show the
 * form, wait for the window and send keys or clicks directly. The application tests share one
 * application object, whose posted calls run when messages are processed and whose error display
 * is read back from stderr.
 */
#include "vcl/forms.h"

#include <QTest>
#include <QTimer>

#include "vcl/list_box.h"
#include "vcl/std_controls.h"
#include "vcl_test_app.h"

namespace {

using namespace vcl;

// Runs `step` from inside the modal loop that is about to start.
void Soon(std::function<void()> step, int ms = 20) { QTimer::singleShot(ms, std::move(step)); }

// Gives each button a different modal result, so the value ShowModal returns tells which button
// ended the loop. The edit has no result of its own, which makes it a neutral place for the focus
// in the key tests.
class ModalFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetBorderStyle(bsDialog);
    form.SetClientSize(300, 120);
    edit = new TEdit(&form);
    edit->SetBounds(8, 8, 200, 21);
    ok = new TButton(&form);
    ok->SetBounds(130, 90, 75, 23);
    ok->SetCaption("OK");
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    cancel = new TButton(&form);
    cancel->SetBounds(215, 90, 75, 23);
    cancel->SetCaption("Cancel");
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    other = new TButton(&form);
    other->SetBounds(8, 90, 75, 23);
    other->SetCaption("Other");
    other->SetModalResult(mrRetry);
  }
  TForm form;
  TEdit* edit;
  TButton* ok;
  TButton* cancel;
  TButton* other;
};

TEST_F(ModalFormTest, ButtonEndsTheLoopAfterItsOnClickAndTheCloseQuery) {
  std::vector<std::string> order;
  ok->OnClick = [&] { order.push_back("click:" + std::to_string(form.ModalResult())); };
  form.OnCloseQuery = [&](bool& can_close) {
    order.push_back("query:" + std::to_string(form.ModalResult()));
    can_close = true;
  };
  // Queued before ShowModal because nothing after that call runs until the form has closed.
  Soon([&] { ok->Click(); });
  EXPECT_EQ(form.ShowModal(), mrOk);
  // mrOk is 1, so "click:1" shows that the button's result is already on the form when its OnClick
  // runs, and "query:1" that it is still there when the form asks whether it may close.
  EXPECT_EQ(order, (std::vector<std::string>{"click:1", "query:1"}));
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.Modal());
}

TEST_F(ModalFormTest, RefusedOrFailingCloseQueryKeepsTheFormOpen) {
  int asked = 0;
  form.OnCloseQuery = [&](bool& can_close) {
    // The first query leaves can_close false (1 > 2), the second throws, and the third allows the
    // close (3 > 2).
    if (++asked == 2) throw std::runtime_error("Cannot close now");
    can_close = asked > 2;
  };
  // Checks on a later timer tick, when the modal loop has had time to act on the last click, that
  // the form is still up and its result is back to mrNone. `next` is captured by value because the
  // parameter is gone once this lambda returns; the rest can go by reference, since ShowModal
  // keeps the test's locals alive.
  auto still_open_then = [&](std::function<void()> next) {
    Soon([&, next] {
      EXPECT_TRUE(form.isVisible()) << asked;
      EXPECT_EQ(form.ModalResult(), mrNone) << asked;
      next();
    });
  };
  // The raised error is displayed on stderr, so the capture has to span the whole modal run.
  testing::internal::CaptureStderr();
  Soon([&] {
    ok->Click();  // refused
    still_open_then([&] {
      ok->Click();  // raises: shown, and the form stays
      still_open_then([&] { other->Click(); });
    });
  });
  EXPECT_EQ(form.ShowModal(), mrRetry);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(asked, 3);
  EXPECT_NE(printed.find("Cannot close now"), std::string::npos) << printed;
}

// The same form is shown three times, so each run also shows that the result of the previous one
// does not linger.
TEST_F(ModalFormTest, EnterPressesTheDefaultOrFocusedButtonAndEscTheCancelButton) {
  struct Case {
    const char* name;
    Qt::Key key;
    std::function<QWidget*()> focus;
    int expected;
  } cases[] = {
      {"Enter in an edit", Qt::Key_Return, [&] { return static_cast<QWidget*>(edit); }, mrOk},
      {"Enter on a focused button", Qt::Key_Return, [&] { return static_cast<QWidget*>(other); },
       mrRetry},
      {"Esc", Qt::Key_Escape, [&] { return static_cast<QWidget*>(edit); }, mrCancel},
  };
  for (const auto& c : cases) {
    // Focus is set inside the loop because the form must be on screen before a control can take
    // keys. Capturing `c` by reference holds because ShowModal returns within the same iteration.
    Soon([&] {
      QWidget* w = c.focus();
      w->setFocus();
      QTest::keyClick(w, c.key);
    });
    EXPECT_EQ(form.ShowModal(), c.expected) << c.name;
  }
}

// No button is involved here: closing the window itself has to yield mrCancel, or the loop would
// end without a result.
TEST_F(ModalFormTest, ClosingTheWindowCancels) {
  Soon([&] { form.close(); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST(Form, KeyPreviewSeesKeysOnceBeforeTheControl) {
  TForm form;
  auto* edit = new TEdit(&form);
  form.SetKeyPreview(true);
  int seen = 0;
  form.OnKeyDown = [&](WORD& key, TShiftState) {
    ++seen;
    // The handler gets a virtual key code, so the typed small x arrives as 'X'. Setting the key to
    // 0 swallows it, and the edit is left with "abc" although four keys were seen.
    if (key == 'X') key = 0;
  };
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  edit->SetFocus();
  QTest::keyClicks(edit, "abxc");
  EXPECT_EQ(edit->Text(), "abc");
  EXPECT_EQ(seen, 4);
  // Qt passes a key that a widget ignores on to its parent, so the form meets Return a second
  // time. The count must rise by one, from 4 to 5, not by two.
  QTest::keyClick(edit, Qt::Key_Return);  // not taken by the edit: travels to the form
  EXPECT_EQ(seen, 5);
}

TEST(Form, AcceleratorOfALabelFocusesItsControl) {
  TForm form;
  form.SetClientSize(300, 80);
  auto* first = new TEdit(&form);
  first->SetBounds(8, 40, 100, 21);
  auto* label = new TLabel(&form);
  // A zero size is enough because the label grows to fit its caption.
  label->SetBounds(8, 8, 0, 0);
  auto* target = new TEdit(&form);
  target->SetBounds(120, 40, 100, 21);
  label->SetCaption("&Destination:");
  label->SetFocusControl(target);
  form.Show();
  // Waits for an active window, not just an exposed one, because hasFocus is false in an inactive
  // window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  first->SetFocus();
  QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier);
  EXPECT_TRUE(target->hasFocus());
  // The width is that of the text without its ampersand, which marks the accelerator and takes no
  // room.
  EXPECT_EQ(label->Width(),
            QFontMetrics(ToQFont(TFont{})).horizontalAdvance(QStringLiteral("Destination:")));
}

TEST(Controls, VisibleEnabledAndTagAreTheControlsOwn) {
  TForm form;
  auto* check = new TCheckBox(&form);
  EXPECT_TRUE(check->Visible());  // before the form shows
  form.SetEnabled(false);
  // Enabled reports the control's own setting, while Qt's isEnabled also takes the disabled parent
  // into account. Visible differs from isVisible in the same way.
  EXPECT_TRUE(check->Enabled());
  EXPECT_FALSE(check->isEnabled());
  check->SetVisible(false);
  form.Show();
  EXPECT_FALSE(check->Visible());
  check->Tag = 42;
  EXPECT_EQ(check->Tag, 42);
  int clicks = 0;
  check->OnClick = [&] { ++clicks; };
  check->SetChecked(true);  // as in the framework, code changes fire OnClick too
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(StripAccelChars("&Next >"), "Next >");
  // A doubled ampersand stands for one literal ampersand, and a single one is dropped.
  EXPECT_EQ(StripAccelChars("Fish && &Chips"), "Fish & Chips");
}

TEST(Controls, ListKeysMoveTheSelectionAndLettersFindItems) {
  TListBox list(nullptr);
  list.SetSorted(true);
  // Sorted, the items are Accessories, Games, graphics, Main, Startup, at 0 to 4. The letter G
  // therefore moves between 1 and 2, End goes to 4 and Up to 3.
  for (const char* s : {"Startup", "Games", "Accessories", "graphics", "Main"}) list.AddItem(s);
  EXPECT_EQ(list.Item(0), "Accessories");
  EXPECT_EQ(list.Item(2), "graphics");  // sorted without regard to case
  int clicks = 0;
  list.OnClick = [&] { ++clicks; };
  list.resize(150, 80);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  list.setFocus();
  QTest::keyClick(&list, Qt::Key_G);
  EXPECT_EQ(list.ItemIndex(), 1);
  QTest::keyClick(&list, Qt::Key_G);
  EXPECT_EQ(list.ItemIndex(), 2);
  QTest::keyClick(&list, Qt::Key_G);  // wraps round
  EXPECT_EQ(list.ItemIndex(), 1);
  QTest::keyClick(&list, Qt::Key_End);
  EXPECT_EQ(list.ItemIndex(), 4);
  QTest::keyClick(&list, Qt::Key_Up);
  EXPECT_EQ(list.ItemIndex(), 3);
  // Five keys each moved the selection, and each fired OnClick once.
  EXPECT_EQ(clicks, 5);
  list.SetItemIndex(0);  // code selects without OnClick
  EXPECT_EQ(clicks, 5);
}

TEST(Application, PostedCallsRunInOrderFromTheLoop) {
  std::vector<int> ran;
  Application()->PostCall([&] { ran.push_back(1); });
  Application()->PostCall([&] { ran.push_back(2); });
  // PostCall only queues: a call run at once would already have filled the vector here.
  EXPECT_TRUE(ran.empty());
  Application()->ProcessMessages();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace

namespace {

// A distinct type lets the filter recognise it by dynamic_cast; its text is what must not turn up
// in the output.
struct Silent : std::runtime_error {
  Silent() : std::runtime_error("silent") {}
};

TEST(Application, ErrorsFromEventHandlersAreShownAndTheProgramGoesOn) {
  vcl::TForm form;
  auto* fails = new vcl::TButton(&form);
  fails->SetBounds(0, 0, 75, 23);
  fails->OnClick = [] { throw std::runtime_error("Cannot read the file"); };
  auto* quiet = new vcl::TButton(&form);
  quiet->SetBounds(80, 0, 75, 23);
  quiet->OnClick = [] { throw Silent(); };
  vcl::Application()->SetTitle("Setup");
  // Errors for which this returns true are not displayed. The filter sits on the shared
  // application object, so it is cleared again below before other tests can meet it.
  vcl::Application()->IsSilentException = [](const std::exception& e) {
    return dynamic_cast<const Silent*>(&e) != nullptr;
  };
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  testing::internal::CaptureStderr();
  QTest::mouseClick(fails, Qt::LeftButton);
  QTest::mouseClick(quiet, Qt::LeftButton);
  int posted = 0;
  // An error from a posted call must be caught inside ProcessMessages, otherwise it would leave
  // through the test body.
  vcl::Application()->PostCall([&] {
    ++posted;
    throw std::runtime_error("Is this posted?");
  });
  vcl::Application()->ProcessMessages();
  const std::string printed = testing::internal::GetCapturedStderr();
  vcl::Application()->IsSilentException = nullptr;
  EXPECT_NE(printed.find("MessageBox [Setup] Cannot read the file. -> ok"), std::string::npos)
      << printed;
  // The display adds a full stop to the message, even after a question mark, hence "posted?.".
  EXPECT_NE(printed.find("MessageBox [Setup] Is this posted?. -> ok"), std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("silent"), std::string::npos) << printed;
  EXPECT_EQ(posted, 1);
}

}  // namespace
