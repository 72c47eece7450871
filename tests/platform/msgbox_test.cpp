#include "platform/msgbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/last_error.h"
#include "platform/machine.h"
#include "temp_machine.h"

namespace {

using namespace platform;

// Runs the test with a clean policy: no KOVO_MSGBOX, no display, no handler.
class MsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"KOVO_MSGBOX", "DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    ResetMessageBoxAnswers();
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    for (auto& [name, value] : saved_)
      if (value) setenv(name.c_str(), value->c_str(), 1);
  }
  // The answer and the line printed for one box.
  static std::pair<int, std::string> Ask(const char* text, UINT type, const char* caption = "Cap") {
    testing::internal::CaptureStderr();
    int answer = MessageBoxA(nullptr, text, caption, type);
    return {answer, testing::internal::GetCapturedStderr()};
  }

  kovo_test::TempMachine machine_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(MsgBoxTest, DefaultButtonOfEachSet) {
  setenv("KOVO_MSGBOX", "default", 1);
  struct Case {
    UINT type;
    int expected;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2 | MB_ICONSTOP, IDRETRY},
      {MB_YESNOCANCEL, IDYES},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_SETFOREGROUND, IDNO},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY},  // beyond the last button: the first
  };
  for (const Case& c : cases) EXPECT_EQ(Ask("t", c.type).first, c.expected) << c.type;
  EXPECT_EQ(Ask("t", 6).first, 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(MsgBoxTest, AnswerListInTurnThenDefaults) {
  setenv("KOVO_MSGBOX", "no, Cancel,yes,retry", 1);
  EXPECT_EQ(Ask("Replace the file?", MB_YESNO),
            std::make_pair(IDNO, std::string("MessageBox [Cap] Replace the file? -> no\n")));
  EXPECT_EQ(Ask("q", MB_YESNOCANCEL).first, IDCANCEL);
  // "yes" is not a button of OK/Cancel: the default answers and the line says so.
  EXPECT_EQ(Ask("q", MB_OKCANCEL | MB_DEFBUTTON2),
            std::make_pair(
                IDCANCEL,
                std::string("MessageBox [Cap] q -> cancel (default; 'yes' is not a button)\n")));
  EXPECT_EQ(Ask("q", MB_RETRYCANCEL | MB_DEFBUTTON2).first, IDRETRY);
  EXPECT_EQ(Ask("Line one\r\nLine two\nthree", MB_YESNO | MB_DEFBUTTON2, nullptr),
            std::make_pair(IDNO, std::string("MessageBox [Error] Line one | Line two | three -> no "
                                             "(default)\n")));
}

TEST_F(MsgBoxTest, ProfilePolicyAndTheWindowLayer) {
  int shown = 0;
  SetMessageBoxHandler([&](HWND, const std::string& text, const std::string& caption, UINT) {
    ++shown;
    EXPECT_EQ(text, "t");
    EXPECT_EQ(caption, "Cap");
    return IDIGNORE;
  });
  // No display: the handler is not used, the default answers and is printed.
  EXPECT_EQ(Ask("t", MB_ABORTRETRYIGNORE).first, IDABORT);
  EXPECT_EQ(shown, 0);
  // A display and no policy: the real dialog answers, nothing is printed.
  setenv("DISPLAY", ":99", 1);
  EXPECT_EQ(Ask("t", MB_ABORTRETRYIGNORE), std::make_pair(IDIGNORE, std::string()));
  EXPECT_EQ(shown, 1);
  // A policy in the profile beats the display.
  CurrentMachine().SetSetting("MessageBox", "Answers", "retry");
  EXPECT_EQ(Ask("t", MB_ABORTRETRYIGNORE).first, IDRETRY);
  EXPECT_EQ(Ask("t", MB_ABORTRETRYIGNORE).first, IDABORT);  // list used up: default
  // KOVO_MSGBOX beats the profile.
  setenv("KOVO_MSGBOX", "default", 1);
  EXPECT_EQ(Ask("t", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3).first, IDIGNORE);
  EXPECT_EQ(shown, 1);
}

}  // namespace
