// The progress of a very silent run on a terminal: one line on standard
// error, rewritten in place ("\r") with the percentage, the status and the
// current file. Writes nothing unless it is told to show (very silent mode)
// and standard error is a terminal, so logs and pipes stay clean.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "install/install_progress.h"

namespace setup {

class TConsoleProgress : public TInstallProgress {
 public:
  // `pump` handles the window system's pending events (Cancel, signals).
  TConsoleProgress(bool show, std::function<void()> pump);
  // Ends the line, so later output starts on a line of its own.
  ~TConsoleProgress() override;

  void SetStatus(const std::string& text) override;
  void SetFileName(const std::string& filename) override;
  void SetProgressMax(std::int64_t max) override;
  void SetProgress(std::int64_t position) override;
  void ProcessMessages() override;

  // The line as it would be shown now (without "\r" and the clearing).
  std::string Line() const;

 private:
  void Redraw();

  bool show_;
  std::function<void()> pump_;
  std::string status_, filename_;
  std::int64_t max_ = 0, position_ = 0;
  std::string shown_;
};

}  // namespace setup
