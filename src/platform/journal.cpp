/*
 * Turns an event into one line at the end of journal.log under the current machine's root, and
 * reads that log back as a list of lines. Both functions look up the machine on each call, so they
 * follow a change of machine at once.
 */
#include "platform/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/machine.h"

namespace platform {

void AppendJournal(const std::string& event, const std::string& detail) {
  std::string line = event;
  if (!detail.empty()) {
    line += ' ';
    // A break left in the detail would make ReadJournal see two events.
    for (char c : detail) line += (c == '\r' || c == '\n') ? ' ' : c;
  }
  line += '\n';
  const std::string path = (CurrentMachine().root() / "journal.log").string();
  // One write() with O_APPEND: the kernel places each line whole at the end,
  // whatever other processes append meanwhile.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "kovo: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  ssize_t written;
  // Retried only when a signal stopped the write before any byte went out; a short write is
  // reported instead, since its rest could land behind another process's line.
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(line.size()))
    std::fprintf(stderr, "kovo: cannot append to %s: %s\n", path.c_str(),
                 written < 0 ? std::strerror(errno) : "short write");
  ::close(fd);
}

std::vector<std::string> ReadJournal() {
  std::vector<std::string> lines;
  std::ifstream in(CurrentMachine().root() / "journal.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace platform
