// The window system of Setup: the display check, the machine's
// message-pending hook and the loader's restart message.
#include "wizard/setup_windows.h"

#include <QGuiApplication>

#include "platform/journal.h"
#include "temp_machine.h"
#include "vcl/application.h"
#include "vcl_test_app.h"

namespace setup {
namespace {

TEST(SetupWindows, AnOffscreenRunCanAskOnlyWithWizardAnswers) {
  // The answers below hold for the offscreen platform, so the test stops here on any other.
  ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("offscreen"));
  TQtWindowSystem windows(*vcl::Application());
  qunsetenv("KOVO_WIZARD");
  EXPECT_FALSE(windows.CanAskTheUser());
  qputenv("KOVO_WIZARD", "default");
  // The same object now answers differently, so the variable has to be read at each call and not
  // once at construction.
  EXPECT_TRUE(windows.CanAskTheUser());
  qunsetenv("KOVO_WIZARD");
  EXPECT_TRUE(windows.FontExists("MS Sans Serif"));
  EXPECT_FALSE(windows.FontExists("No Such Face 123"));
}

TEST(SetupWindows, MessagesArePendingWhileAPostedCallWaits) {
  // The queue must be empty to begin with, or the later true would prove nothing about the posted
  // call.
  EXPECT_FALSE(TQtWindowSystem::MessagesPending());
  bool ran = false;
  vcl::Application()->PostCall([&] { ran = true; });
  EXPECT_TRUE(TQtWindowSystem::MessagesPending());
  vcl::Application()->ProcessMessages();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(TQtWindowSystem::MessagesPending());
}

TEST(SetupWindows, TheLoadersRestartMessageGoesToTheJournal) {
  kovo_test::TempMachine machine;
  TQtWindowSystem windows(*vcl::Application());
  // The message number is journalled in hexadecimal without a prefix, 0x496 as 496, while 4711 and
  // 10000 stay decimal.
  windows.PostLoaderMessage(4711, 0x496, 10000, 0);
  const auto lines = platform::ReadJournal();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "PostMessage 4711 496 10000 0");
}

}  // namespace
}  // namespace setup
