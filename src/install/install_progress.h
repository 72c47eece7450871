// What the install run shows while it works: the Installing page of the
// wizard implements it, so does the console line of a very silent run, and
// tests record it. Values are 64-bit so payloads over 2 GiB count right.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

class TInstallProgress {
 public:
  virtual ~TInstallProgress() = default;
  // The status line (a message text) and the file-name line ("" clears it).
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetFileName(const std::string& filename) = 0;
  // The gauge: its maximum once, then the absolute position (clamped by the
  // display, not by the caller).
  virtual void SetProgressMax(std::int64_t max) = 0;
  virtual void SetProgress(std::int64_t position) = 0;
  // Pumps the window system's pending events (Cancel, repaint).
  virtual void ProcessMessages() = 0;
};

// Does nothing; for runs and tests that show no progress.
class TNullInstallProgress : public TInstallProgress {
 public:
  void SetStatus(const std::string&) override {}
  void SetFileName(const std::string&) override {}
  void SetProgressMax(std::int64_t) override {}
  void SetProgress(std::int64_t) override {}
  void ProcessMessages() override {}
};

}  // namespace setup
