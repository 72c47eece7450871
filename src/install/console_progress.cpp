#include "install/console_progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/host_process.h"

namespace setup {

namespace {

// Fits a classic 80-column terminal without wrapping, which would break the
// in-place update.
constexpr std::size_t kLineWidth = 79;

// "...\tail" of a long path: the end names the file.
std::string ShortenFront(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text;
  if (width <= 3) return text.substr(text.size() - width);
  return "..." + text.substr(text.size() - (width - 3));
}

}  // namespace

TConsoleProgress::TConsoleProgress(bool show, std::function<void()> pump)
    : show_(show && platform::StdErrIsTerminal()), pump_(std::move(pump)) {}

TConsoleProgress::~TConsoleProgress() {
  if (!shown_.empty()) std::fputs("\n", stderr);
}

void TConsoleProgress::SetStatus(const std::string& text) {
  status_ = text;
  Redraw();
}

void TConsoleProgress::SetFileName(const std::string& filename) {
  filename_ = filename;
  Redraw();
}

void TConsoleProgress::SetProgressMax(std::int64_t max) {
  max_ = max;
  Redraw();
}

void TConsoleProgress::SetProgress(std::int64_t position) {
  position_ = position;
  Redraw();
}

void TConsoleProgress::ProcessMessages() {
  if (pump_) pump_();
}

std::string TConsoleProgress::Line() const {
  const std::int64_t pos = std::clamp<std::int64_t>(position_, 0, max_);
  const int percent = max_ > 0 ? static_cast<int>(pos * 100 / max_) : 0;
  char head[8];
  std::snprintf(head, sizeof head, "%3d%% ", percent);
  std::string line = head + status_;
  if (!filename_.empty() && line.size() + 2 < kLineWidth)
    line += "  " + ShortenFront(filename_, kLineWidth - line.size() - 2);
  if (line.size() > kLineWidth) line.resize(kLineWidth);
  return line;
}

void TConsoleProgress::Redraw() {
  if (!show_) return;
  std::string line = Line();
  // Byte counts move the gauge thousands of times a second; only a visible
  // change is written.
  if (line == shown_) return;
  shown_ = line;
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
}

}  // namespace setup
