#include "vcl/window_registry.h"

#include <memory>

#include "vcl/forms.h"
#include "vcl_test_app.h"

namespace {

using namespace vcl;

// Counts what reaches it and answers with the message number.
class CountingForm : public TForm {
 public:
  std::int32_t WndProc(std::uint32_t msg, std::int32_t, std::int32_t) override {
    ++received;
    return static_cast<std::int32_t>(msg);
  }
  int received = 0;
};

// A handle outlives nothing: once its form is gone the handle is unknown
// (never given to a newer form), and a message posted before it went is
// dropped instead of reaching freed memory.
TEST(WindowRegistry, AFreedFormsHandleIsUnknownAndItsPostedMessagesAreDropped) {
  auto first = std::make_unique<CountingForm>();
  const std::int32_t handle = first->Handle();
  ASSERT_NE(handle, 0);
  EXPECT_EQ(WindowFromHandle(handle), first.get());
  EXPECT_EQ(SendMessage(handle, 0x400, 0, 0), 0x400);
  EXPECT_TRUE(PostMessage(handle, 0x401, 0, 0));
  first.reset();
  Application()->ProcessMessages();

  CountingForm second;
  EXPECT_NE(second.Handle(), handle);
  EXPECT_EQ(WindowFromHandle(handle), nullptr);
  EXPECT_EQ(SendMessage(handle, 0x400, 0, 0), 0);
  EXPECT_FALSE(PostMessage(handle, 0x400, 0, 0));
  Application()->ProcessMessages();
  EXPECT_EQ(second.received, 0);

  // A posted message waits for the message loop; a broadcast reaches every form.
  CountingForm third;
  EXPECT_TRUE(PostMessage(HWND_BROADCAST, 0x402, 0, 0));
  EXPECT_EQ(second.received + third.received, 0);
  Application()->ProcessMessages();
  EXPECT_EQ(second.received, 1);
  EXPECT_EQ(third.received, 1);
}

// The default handling of a plain form: its caption's length, a close that
// asks OnCloseQuery, and 0 for what it does not handle.
TEST(WindowRegistry, AFormAnswersWithItsDefaultHandling) {
  TForm form;
  form.SetCaption("Caption");
  form.Show();
  const std::string class_name = "tform";
  EXPECT_EQ(FindWindow(&class_name, nullptr), form.Handle());
  EXPECT_EQ(SendMessage(form.Handle(), WM_GETTEXTLENGTH, 0, 0), 7);
  int asked = 0;
  form.OnCloseQuery = [&](bool& can_close) {
    ++asked;
    can_close = asked > 1;
  };
  EXPECT_EQ(SendMessage(form.Handle(), WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(SendMessage(form.Handle(), WM_SYSCOMMAND, SC_CLOSE | 3, 0), 0);  // low bits ignored
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(SendMessage(form.Handle(), 0x7FFF, 1, 2), 0);
}

}  // namespace
