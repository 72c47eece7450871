/*
 * Gives forms number handles and routes messages to them by handle. Each call searches the current
 * form list again, so there is no table here to keep in step when a form is destroyed. A send runs
 * the form's message handler at once and passes its answer back. A post only queues a call on the
 * application and looks the form up again when that call runs.
 */
#include "vcl/window_registry.h"

#include <QString>
#include <algorithm>
#include <utility>

#include "vcl/application.h"
#include "vcl/forms.h"
#include "vcl/text.h"

namespace vcl {

namespace {

// Handles look like Windows' (even, above the 16-bit range, so never
// HWND_BROADCAST) and are never reused.
std::int32_t g_next_handle = 0x00010010;

bool IsBroadcast(std::int32_t wnd) { return wnd == HWND_BROADCAST || wnd == HWND_TOPMOST; }

// Takes a snapshot of handles, not pointers: a form destroyed during a broadcast then just fails
// its lookup, where a stored pointer would dangle.
std::vector<std::int32_t> AllHandles() {
  std::vector<std::int32_t> handles;
  for (const TForm* form : Forms()) handles.push_back(form->Handle());
  return handles;
}

bool SameText(const std::string& a, const std::string& b) {
  return ToQString(a).compare(ToQString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::int32_t NewWindowHandle() {
  const std::int32_t handle = g_next_handle;
  // The step of 16 keeps handles even: 0x10010 is followed by 0x10020.
  g_next_handle += 0x10;
  return handle;
}

TForm* WindowFromHandle(std::int32_t handle) {
  if (handle == 0) return nullptr;
  for (TForm* form : Forms())
    if (form->Handle() == handle) return form;
  return nullptr;
}

std::vector<TForm*> TopLevelWindows() {
  // The reversal works on a local copy, so the order of the form list itself stays as it is.
  std::vector<TForm*> forms = Forms();
  std::reverse(forms.begin(), forms.end());
  return forms;
}

std::int32_t FindWindow(const std::string* class_name, const std::string* window_name) {
  for (TForm* form : TopLevelWindows()) {
    if (class_name && !SameText(form->WindowClassName(), *class_name)) continue;
    if (window_name && !SameText(form->Caption(), *window_name)) continue;
    return form->Handle();
  }
  return 0;
}

std::int32_t SendMessage(std::int32_t wnd, std::uint32_t msg, std::int32_t wparam,
                         std::int32_t lparam) {
  if (IsBroadcast(wnd)) {
    // A handler may close or free windows: each is looked up as it comes.
    for (std::int32_t handle : AllHandles())
      if (TForm* form = WindowFromHandle(handle)) form->WndProc(msg, wparam, lparam);
    return 1;
  }
  TForm* form = WindowFromHandle(wnd);
  return form ? form->WndProc(msg, wparam, lparam) : 0;
}

bool PostMessage(std::int32_t wnd, std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
  TApplication* app = Application();
  // This test comes first, so without an application even a post to handle 0 answers false.
  if (!app) return false;
  // The thread's own queue: no window handles what arrives there.
  if (wnd == 0) return true;
  // The targets are fixed when the message is posted; a window made later does not get an earlier
  // broadcast.
  std::vector<std::int32_t> targets;
  if (IsBroadcast(wnd))
    targets = AllHandles();
  else if (WindowFromHandle(wnd))
    targets.push_back(wnd);
  else
    return false;
  for (std::int32_t handle : targets)
    app->PostCall([handle, msg, wparam, lparam] {
      if (TForm* form = WindowFromHandle(handle)) form->WndProc(msg, wparam, lparam);
    });
  return true;
}

}  // namespace vcl
