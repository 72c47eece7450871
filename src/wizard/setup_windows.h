// The window system of Setup: Qt through the application object. It knows
// the fonts and whether a display exists, runs the background window with
// the step machine, watches SIGINT/SIGTERM from the event loop, and installs
// the machine's message-pending hook so waits for started programs return as
// soon as events are pending.
#pragma once

#include "startup/services.h"

namespace vcl {
class TApplication;
}

namespace setup {

class TQtWindowSystem : public TWindowSystem {
 public:
  // REQUIRES: `app` outlives this object.
  explicit TQtWindowSystem(vcl::TApplication& app);
  ~TQtWindowSystem() override;

  bool FontExists(const std::string& face_name) override;
  // A display (not Qt's offscreen platform), or KOVO_WIZARD set.
  bool CanAskTheUser() override;
  TRunOutcome Run() override;
  // The machine has no windows of other programs: the message is written to
  // its journal as "PostMessage <wnd> <msg> <wparam> <lparam>" (hex msg).
  void PostLoaderMessage(std::int32_t wnd, std::uint32_t msg, std::uint32_t wparam,
                         std::int32_t lparam) override;

  // The machine's message-pending hook: a posted call or a termination
  // request waits.
  static bool MessagesPending();

 private:
  vcl::TApplication& app_;
};

}  // namespace setup
