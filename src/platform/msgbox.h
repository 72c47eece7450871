// The system message box of the machine, with the answer policy that keeps an
// unattended run from ever hanging on an invisible question.
//
// Policy: KOVO_MSGBOX in the environment, else the profile's [MessageBox]
// Answers:
//   "default"            every box gets its default button;
//   "no,cancel,yes"      the boxes of this process get these answers in turn
//                        (ok, cancel, yes, no, abort, retry, ignore); an answer
//                        that is not among a box's buttons gives the default
//                        button instead, and the printed line says so; after
//                        the list every box gets its default button.
// Without a policy: with a display (DISPLAY or WAYLAND_DISPLAY set) and a
// handler installed by the window layer, the handler shows a real dialog;
// otherwise the default button answers.
//
// Every box answered without the handler prints one line on standard error:
//   MessageBox [<caption>] <text> -> <answer>
// with line breaks of the text written as " | ", and "<answer> (default)" when
// the default button answered, "<answer> (default; '<wanted>' is not a
// button)" when a listed answer did not fit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/windows_types.h"

namespace platform {

using HWND = void*;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Returns the button pressed (IDOK ... IDNO). 0 with ERROR_INVALID_PARAMETER
// for a button set other than the six above. A null text or caption is "";
// a null caption shows as "Error", as on Windows.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// Shows the real dialog and returns the button pressed (or 0 on failure, with
// the last error set). Called only on the thread that called MessageBoxA.
using MessageBoxHandler =
    std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT type)>;
// Installs the window layer's dialog (an empty function removes it).
void SetMessageBoxHandler(MessageBoxHandler handler);

// Hears of every box before it is answered or shown (the window layer's
// snapshots of message boxes); an empty function removes it.
using MessageBoxObserver =
    std::function<void(const std::string& text, const std::string& caption, UINT type)>;
void SetMessageBoxObserver(MessageBoxObserver observer);

// The buttons of a type's button set (MB_OK ... MB_RETRYCANCEL) in order;
// empty for an unknown set.
std::vector<int> ButtonsOf(UINT type);
// The button that answers by default (MB_DEFBUTTON2 of a two-button set is
// the second; a default beyond the last button is the first, as on Windows).
// 0 for an unknown button set.
int DefaultButtonOf(UINT type);
// "ok", "cancel", "yes", "no", "abort", "retry", "ignore"; "" for others.
const char* ButtonName(int id);

// Whether the next box would get its default button without anyone choosing
// it: the "default" policy, an answer list that has run out, or no policy
// and no real dialog to show. A question that only repeats until someone
// changes something asks this to make its way out the default answer.
bool MessageBoxAnsweredByDefault();

// Restarts the answer list from its first answer (tests).
void ResetMessageBoxAnswers();

}  // namespace platform
