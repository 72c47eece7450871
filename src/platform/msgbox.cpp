/*
 * Answers message boxes from a policy text, from a real dialog or with the default button.
 * MessageBoxA works out the buttons and the policy, tells the observer, and then either hands over
 * to the handler or picks an answer and prints it. The handler, the observer and the position in
 * the answer list are shared by all threads and guarded by one mutex, which is not held while a
 * callback runs.
 */
#include "platform/msgbox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine.h"

namespace platform {

namespace {

std::mutex msgbox_mutex;
MessageBoxHandler handler;
MessageBoxObserver observer;
size_t next_answer = 0;  // index into the answer list of this process

// Relies on the ids running without a gap from IDOK to IDNO. An unknown or empty name gives 0,
// which is no button of any set, so MessageBoxA falls back to the default.
int IdOfName(const std::string& name) {
  for (int id = IDOK; id <= IDNO; ++id)
    if (name == ButtonName(id)) return id;
  return 0;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The policy text: KOVO_MSGBOX, else the profile's, else "" (none).
std::string Policy() {
  // An empty variable falls through to the profile. One that holds only blanks does not: it is
  // trimmed to "" and means no policy.
  if (const char* env = std::getenv("KOVO_MSGBOX"); env && *env) return Trim(env);
  return Trim(CurrentMachine().Setting("MessageBox", "Answers"));
}

std::vector<std::string> SplitAnswers(const std::string& policy) {
  std::vector<std::string> answers;
  // The test is <= so that a trailing comma yields a last empty answer: "no," gives "no" and "".
  // Empty answers count, and each uses up the turn of one box.
  for (size_t pos = 0; pos <= policy.size();) {
    size_t comma = policy.find(',', pos);
    if (comma == std::string::npos) comma = policy.size();
    answers.push_back(Lower(Trim(policy.substr(pos, comma - pos))));
    pos = comma + 1;
  }
  return answers;
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

std::string OneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // Takes CR LF as one break, so "a\r\nb" becomes "a | b" with a single bar.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += " | ";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// The order is that of the buttons on the box, and DefaultButtonOf indexes into it.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      return {IDOK};
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {};
  }
}

int DefaultButtonOf(UINT type) {
  std::vector<int> buttons = ButtonsOf(type);
  if (buttons.empty()) return 0;
  // Moves the default bits down to an index from 0. MB_YESNO with MB_DEFBUTTON2 gives 1 and so
  // IDNO; with MB_DEFBUTTON3 it gives 2, past the end, and so IDYES.
  size_t index = (type & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

const char* ButtonName(int id) {
  switch (id) {
    case IDOK:
      return "ok";
    case IDCANCEL:
      return "cancel";
    case IDABORT:
      return "abort";
    case IDRETRY:
      return "retry";
    case IDIGNORE:
      return "ignore";
    case IDYES:
      return "yes";
    case IDNO:
      return "no";
    default:
      return "";
  }
}

void SetMessageBoxHandler(MessageBoxHandler new_handler) {
  std::lock_guard<std::mutex> lock(msgbox_mutex);
  handler = std::move(new_handler);
}

void SetMessageBoxObserver(MessageBoxObserver new_observer) {
  std::lock_guard<std::mutex> lock(msgbox_mutex);
  observer = std::move(new_observer);
}

void ResetMessageBoxAnswers() {
  std::lock_guard<std::mutex> lock(msgbox_mutex);
  next_answer = 0;
}

// Repeats the choices of MessageBoxA without using up an answer, so the two must change together.
// With "no,yes" it turns true once two boxes have been answered.
bool MessageBoxAnsweredByDefault() {
  const std::string policy = Policy();
  std::lock_guard<std::mutex> lock(msgbox_mutex);
  if (policy.empty()) return !(HasDisplay() && handler);
  if (Lower(policy) == "default") return true;
  return next_answer >= SplitAnswers(policy).size();
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  const std::vector<int> buttons = ButtonsOf(type);
  if (buttons.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string body = text ? text : "";
  const std::string title = caption ? caption : "Error";
  const std::string policy = Policy();
  const int fallback = DefaultButtonOf(type);

  MessageBoxHandler show;
  MessageBoxObserver watch;
  {
    std::lock_guard<std::mutex> lock(msgbox_mutex);
    // Copied so that the call can run unlocked; an observer that sets a new observer or shows a
    // box would otherwise lock the same mutex twice.
    watch = observer;
  }
  if (watch) watch(body, title, type);
  int answer = fallback;
  std::string how = " (default)";
  {
    std::lock_guard<std::mutex> lock(msgbox_mutex);
    if (policy.empty() && HasDisplay() && handler) {
      show = handler;
    } else if (!policy.empty() && Lower(policy) != "default") {
      std::vector<std::string> answers = SplitAnswers(policy);
      if (next_answer < answers.size()) {
        // The turn is used up before the answer is checked, so one that does not fit this box is
        // not kept for the next.
        const std::string& wanted = answers[next_answer++];
        int id = IdOfName(wanted);
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) {
          answer = id;
          how.clear();
        } else {
          how = " (default; '" + wanted + "' is not a button)";
        }
      }
    }
  }
  // The dialog runs outside the lock: it may pump events that show another box.
  if (show) return show(owner, body, title, type);
  std::fprintf(stderr, "MessageBox [%s] %s -> %s%s\n", OneLine(title).c_str(),
               OneLine(body).c_str(), ButtonName(answer), how.c_str());
  std::fflush(stderr);
  return answer;
}

}  // namespace platform
