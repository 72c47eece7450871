// Setup's own windows as Windows code sees them: a handle per form, its
// window class name and caption, and messages sent or posted to a handle.
//
// Every TForm takes a handle when it is made; the windows are the layer's
// list of forms (Forms()), so a destroyed form is gone from here. A handle
// (an HWND as a 32-bit value) stays its form's for its whole life and is
// never given to another window of the process, so a stale handle is an
// unknown one. All calls belong to the user-interface thread.
//
// Unknown handles get Windows' answers: SendMessage 0, PostMessage false,
// except that PostMessage to handle 0 goes to the thread's queue (true, and
// no window receives it). HWND_BROADCAST (and HWND_TOPMOST, which Windows
// treats the same) reaches every registered window; a broadcast send answers
// 1 and a broadcast post true. The machine has no windows of other programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

class TForm;

constexpr std::int32_t HWND_BROADCAST = 0xFFFF;
constexpr std::int32_t HWND_TOPMOST = -1;

// The messages the forms of this layer answer themselves.
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr std::uint32_t WM_ERASEBKGND = 0x0014;
constexpr std::uint32_t WM_GETDLGCODE = 0x0087;
constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
constexpr std::uint32_t WM_QUERYNEWPALETTE = 0x030F;
constexpr std::int32_t SC_MINIMIZE = 0xF020;
constexpr std::int32_t SC_MAXIMIZE = 0xF030;
constexpr std::int32_t SC_CLOSE = 0xF060;
constexpr std::int32_t SC_RESTORE = 0xF120;
constexpr std::int32_t DLGC_WANTTAB = 0x0002;

// A handle no window of the process has had before.
std::int32_t NewWindowHandle();

// The form of a handle; null for a handle that names no window of ours.
TForm* WindowFromHandle(std::int32_t handle);

// Every form, the most recently made first (an owned window is
// made after its owner and stays above it, so this is their order from the
// top as FindWindow searches).
std::vector<TForm*> TopLevelWindows();

// The first window (in TopLevelWindows order) whose class name and caption
// match, both compared without regard to case; a null criterion matches any
// window. 0 when none matches.
std::int32_t FindWindow(const std::string* class_name, const std::string* window_name);

// Runs the window's message handling now and returns its answer.
std::int32_t SendMessage(std::int32_t wnd, std::uint32_t msg, std::int32_t wparam,
                         std::int32_t lparam);
// Queues the message for the window; it is handled from the message loop,
// unless the window is gone by then. False without an application object
// (no message loop) or for an unknown handle.
bool PostMessage(std::int32_t wnd, std::uint32_t msg, std::int32_t wparam, std::int32_t lparam);

}  // namespace vcl
