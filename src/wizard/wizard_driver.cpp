/*
 * Plays a list of actions on the wizard in place of a user and saves numbered pictures of what it
 * shows. The form's callbacks drive it: a shown page or a waiting script page posts one Step, and
 * Step applies one action. If the action leaves the page as it is, Step posts the next one itself;
 * otherwise the new page does. While the Installing page is up no steps run, and InstallIdle takes
 * over, looking for a cancel. The position in the list and the count of shown pages are shared by
 * all these paths.
 */
#include "wizard/wizard_driver.h"

#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <cstdio>

#include "platform/host_process.h"
#include "startup/entry_selection.h"
#include "startup/path_functions.h"
#include "startup/setup_data.h"
#include "vcl/application.h"
#include "vcl/message_dialog.h"
#include "wizard/main_form.h"
#include "wizard/new_check_list_box.h"
#include "wizard/new_gauge.h"
#include "wizard/wizard_form.h"

namespace setup {

namespace {

// The assignments inside the return statements set `needs_value` and yield true in both cases. For
// an unknown verb `needs_value` is left as it was.
bool Known(const std::string& verb, bool& needs_value) {
  static const char* const plain[] = {"next", "back", "cancel", "noicons"};
  static const char* const valued[] = {"password", "dir",     "group", "type", "components",
                                       "tasks",    "restart", "run",   "input"};
  for (const char* v : plain)
    if (verb == v) return !(needs_value = false);
  for (const char* v : valued)
    if (verb == v) return (needs_value = true);
  return false;
}

bool InNames(const std::string& name, const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (SameTextAnsi(n, name)) return true;
  return false;
}

}  // namespace

// Splits at ";" and then at the first "=", so a value may contain "=" but not ";". For
// "next;dir=/a" the first item ends at 4 and the second at 11, the text's size, which puts start
// at 12 and ends the loop. Empty items are passed over, so a trailing ";" does no harm. On failure
// `actions` still holds the items before the bad one.
bool ParseWizardActions(const std::string& text, std::vector<TWizardAction>& actions,
                        std::string& error) {
  actions.clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    TWizardAction a{item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1)};
    for (char& c : a.Verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool needs_value = false;
    // The "=" must be there exactly when the verb takes a value: "next=1" and "dir" are refused,
    // while "dir=" passes with an empty value.
    if (!Known(a.Verb, needs_value) || needs_value != (eq != std::string::npos) ||
        ((a.Verb == "restart" || a.Verb == "run") && a.Value != "yes" && a.Value != "no")) {
      error = "\"" + item + "\" is not an action";
      return false;
    }
    actions.push_back(std::move(a));
  }
  return true;
}

std::unique_ptr<TWizardDriver> TWizardDriver::FromEnvironment() {
  const std::string wizard = platform::HostEnvironmentVariable("KOVO_WIZARD");
  const std::string snapshots = platform::HostEnvironmentVariable("KOVO_SNAPSHOTS");
  if (wizard.empty() && snapshots.empty()) return nullptr;
  std::unique_ptr<TWizardDriver> d(new TWizardDriver);
  d->drive_ = !wizard.empty();
  d->text_ = wizard;
  // The comparison is exact, so "Default" is taken as an action list and refused by Attach.
  d->all_default_ = wizard == "default";
  if (!snapshots.empty()) {
    d->snapshots_ = snapshots;
    std::error_code ec;
    // An error here is dropped; SavePicture reports each file it cannot write.
    std::filesystem::create_directories(d->snapshots_, ec);
  }
  return d;
}

// Writes the Installing picture still held back when the run ends without another page being
// shown.
TWizardDriver::~TWizardDriver() { FlushInstalling(); }

// The callbacks capture this driver and are not taken back, so it must stay alive for as long as
// the form can call them. A bad list returns before they are set.
bool TWizardDriver::Attach(TWizardForm& form) {
  form_ = &form;
  if (drive_ && !all_default_) {
    std::string error;
    if (!ParseWizardActions(text_, actions_, error)) {
      std::fprintf(stderr, "Setup: KOVO_WIZARD: %s\n", error.c_str());
      return false;
    }
  }
  form.OnPageShown = [this](TWizardPage) { PageShown(); };
  form.OnInstallIdle = [this] { InstallIdle(); };
  form.OnScriptPageWait = [this] {
    if (drive_) Schedule();
  };
  return true;
}

void TWizardDriver::SavePicture(const QImage& image, const std::string& name, int number_of) {
  if (snapshots_.empty() || image.isNull()) return;
  char number[16];
  // The early return above comes first, so a null image uses up no number. With picture_ at 2, the
  // next picture starts with "03-".
  std::snprintf(number, sizeof number, "%02d-", number_of > 0 ? number_of : ++picture_);
  const std::filesystem::path file = snapshots_ / (number + name + ".png");
  if (!image.save(QString::fromStdString(file.string())))
    std::fprintf(stderr, "Setup: KOVO_SNAPSHOTS: cannot write %s\n", file.c_str());
}

void TWizardDriver::FlushInstalling() {
  if (!installing_) return;
  const QImage image = *installing_;
  installing_.reset();
  SavePicture(image, PageFileName(wpInstalling), installing_number_);
}

void TWizardDriver::SnapshotMessageBox(const std::string& text, const std::string& caption,
                                       unsigned type) {
  if (snapshots_.empty()) return;
  SavePicture(vcl::MessageBoxPicture(text, caption, type), "msgbox");
}

void TWizardDriver::SnapshotDialog(QWidget& dialog, const std::string& name) {
  if (snapshots_.empty()) return;
  // Applies the style first, since the dialog may not have been on screen yet.
  dialog.ensurePolished();
  SavePicture(dialog.grab().toImage(), name);
}

// Counts the page first, because Step compares shown_ to see whether its action moved on. The held
// Installing picture is written before the new page's own.
void TWizardDriver::PageShown() {
  ++shown_;
  FlushInstalling();
  if (form_->CurPage == wpInstalling) {
    // Its number is the page's place in the walk, though it is written later.
    installing_ = std::make_unique<QImage>(form_->grab().toImage());
    // Reserving the number now keeps the sequence right: a message box shown during installation
    // gets a later number although its file is written earlier.
    installing_number_ = snapshots_.empty() ? 0 : ++picture_;
  } else {
    SavePicture(form_->grab().toImage(), PageFileName(form_->CurPage));
  }
  if (drive_) Schedule();
}

void TWizardDriver::InstallIdle() {
  // The picture of the Installing page is the last one taken before the
  // gauge passes the middle, so it shows work under way.
  const TNewGauge& g = *form_->ProgressGauge;
  // With a gauge from 0 to 100 the picture is retaken up to 50 (100 <= 100) and kept from 51 on
  // (102 > 100). The 64-bit factor keeps the doubling from overflowing.
  if (installing_ &&
      (g.Progress() - g.MinValue()) * 2LL <= std::int64_t{g.MaxValue()} - g.MinValue())
    *installing_ = form_->grab().toImage();
  if (drive_ && !all_default_ && next_ < actions_.size() && actions_[next_].Verb == "cancel") {
    // Advanced before the click, so a call that comes in while the click is being handled does not
    // press Cancel again.
    ++next_;
    form_->CancelButton->Click();
  }
}

// Keeps at most one step posted. Posting lets the handler that asked for it return before the next
// click, and the flag is cleared before Step so that Step can schedule again.
void TWizardDriver::Schedule() {
  if (scheduled_ || !vcl::Application()) return;
  scheduled_ = true;
  vcl::Application()->PostCall([this] {
    scheduled_ = false;
    Step();
  });
}

void TWizardDriver::Step() {
  if (form_ && form_->ScriptDlgPageOpened() && !vcl::Application()->Terminated()) {
    ScriptPageStep();
    return;
  }
  if (!form_ || !form_->isVisible() || form_->CurPage == wpInstalling) return;
  if (vcl::Application()->Terminated()) return;
  // Remembered before the action, since a click can show another page before it returns.
  const int shown = shown_;
  if (all_default_) {
    form_->NextButton->Click();
  } else if (next_ < actions_.size()) {
    // The action is used up even when it fails; false means Fail has already ended the run.
    if (!Apply(actions_[next_++])) return;
  } else {
    std::fprintf(stderr,
                 "Setup: KOVO_WIZARD: no action left on the %s page; Setup ends as if cancelled.\n",
                 PageFileName(form_->CurPage));
    if (MainForm) MainForm->TerminationRequested();
    return;
  }
  // A page change has already scheduled the next step through PageShown, so nothing is posted
  // here.
  if (shown_ != shown || !form_->isVisible()) return;
  if (all_default_) {
    // Next alone cannot get past this page (a password, a refused folder).
    std::fprintf(stderr,
                 "Setup: KOVO_WIZARD=default: Next does not leave the %s page; Setup ends as if "
                 "cancelled.\n",
                 PageFileName(form_->CurPage));
    if (MainForm) MainForm->TerminationRequested();
    return;
  }
  // An action that kept the page (a value, a refused Next) waits again.
  Schedule();
}

// The script page waits in its own loop: Next or Back end the wait, so no
// page change follows an action here.
void TWizardDriver::ScriptPageStep() {
  // No step is posted after the click: the next wait of a script page or the next shown page does
  // that.
  if (all_default_) {
    form_->NextButton->Click();
    return;
  }
  if (next_ >= actions_.size()) {
    std::fprintf(stderr,
                 "Setup: KOVO_WIZARD: no action left on the script page; Setup ends as if "
                 "cancelled.\n");
    if (MainForm) MainForm->TerminationRequested();
    return;
  }
  const TWizardAction& a = actions_[next_++];
  if (a.Verb == "input") {
    vcl::TEdit* edit = nullptr;
    // Takes the first line edit that is a vcl::TEdit; further ones on the same page cannot be
    // reached by "input".
    for (QLineEdit* e : form_->PnlScriptDlg->findChildren<QLineEdit*>())
      if ((edit = dynamic_cast<vcl::TEdit*>(e))) break;
    if (!edit) {
      Fail("\"input\": the script page shows no edit box");
      return;
    }
    edit->SetText(a.Value);
    // Typing does not end the page's wait, so the next action has to be scheduled here.
    Schedule();
  } else if (a.Verb == "next" || a.Verb == "back" || a.Verb == "cancel") {
    Apply(a);
  } else {
    Fail("\"" + a.Verb + "\": not an action of the script page");
  }
}

// Ends the run as Refused, unlike a list that runs out, which goes through TerminationRequested.
void TWizardDriver::Fail(const std::string& what) {
  std::fprintf(stderr, "Setup: KOVO_WIZARD: %s\n", what.c_str());
  if (MainForm) MainForm->EndRun(TRunOutcome::Refused);
}

// Sets controls directly, whichever page is showing, so a value can be given before its page comes
// up. True means the run goes on, even if a hidden Back button made the action do nothing.
bool TWizardDriver::Apply(const TWizardAction& a) {
  TWizardForm& f = *form_;
  const std::string& v = a.Value;
  if (a.Verb == "next") {
    f.NextButton->Click();
  } else if (a.Verb == "back") {
    if (f.BackButton->isVisible()) f.BackButton->Click();
  } else if (a.Verb == "cancel") {
    // On pages without a Cancel button, closing the form takes the same way as CancelButtonClick.
    if (f.CancelButton->isVisible())
      f.CancelButton->Click();
    else
      f.Close();
  } else if (a.Verb == "password") {
    f.PasswordEdit->SetText(v);
  } else if (a.Verb == "dir") {
    f.DirEdit->SetText(v);
  } else if (a.Verb == "group") {
    f.GroupEdit->SetText(v);
  } else if (a.Verb == "noicons") {
    // Asks whether the box itself is hidden, not whether its page is in front, so the action also
    // works from another page.
    if (!f.NoIconsCheck->isVisibleTo(f.NoIconsCheck->parentWidget())) {
      Fail("\"noicons\": this setup offers no such choice");
      return false;
    }
    f.NoIconsCheck->SetChecked(true);
  } else if (a.Verb == "type") {
    for (std::size_t i = 0; i < EntryLists[seType].size(); ++i)
      if (SameTextAnsi(EntryAt<TTypeEntryRec>(seType, i).Name, v)) {
        // The entry's index serves as the combo's item index, so the combo must list the types in
        // entry order.
        f.TypesCombo->SetItemIndex(static_cast<int>(i));
        f.TypesComboChange();
        return true;
      }
    Fail("\"type=" + v + "\": the setup has no such type");
    return false;
  } else if (a.Verb == "components") {
    const std::vector<std::string> names = ParseCommaList(v);
    // All names are checked before a box is changed, so an unknown one leaves the list as it was.
    for (const std::string& n : names) {
      bool found = false;
      for (const auto& e : EntryLists[seComponent])
        found = found || SameTextAnsi(static_cast<const TComponentEntryRec&>(*e).Name, n);
      if (!found) {
        Fail("\"components=" + v + "\": the setup has no component \"" + n + "\"");
        return false;
      }
    }
    // As the user would: fixed components keep their state.
    for (int i = 0; i < f.ComponentsList->Count(); ++i)
      if (f.ComponentsList->ItemEnabled(i))
        f.ComponentsList->SetChecked(
            i, InNames(EntryAt<TComponentEntryRec>(seComponent, static_cast<std::size_t>(i)).Name,
                       names));
    f.ComponentsListClickCheck();
  } else if (a.Verb == "tasks") {
    const std::vector<std::string> names = ParseCommaList(v);
    for (const std::string& n : names) {
      bool found = false;
      // Looks at the controls on the tasks page, not at all task entries. In a normal install
      // NextButtonClick builds them on the way to that page, so the action belongs after the step
      // that gets there.
      for (std::size_t i = 0; i < f.TaskControlCount(); ++i)
        found = found || SameTextAnsi(f.TaskOfControl(i).Name, n);
      if (!found) {
        Fail("\"tasks=" + v + "\": no task \"" + n + "\" on the tasks page");
        return false;
      }
    }
    // Clearing comes first, so the given list replaces the present choice instead of adding to it.
    for (std::size_t i = 0; i < f.TaskControlCount(); ++i) f.SetTaskControlChecked(i, false);
    for (std::size_t i = 0; i < f.TaskControlCount(); ++i)
      if (InNames(f.TaskOfControl(i).Name, names)) f.SetTaskControlChecked(i, true);
  } else if (a.Verb == "restart") {
    (v == "yes" ? f.YesRadio : f.NoRadio)->SetChecked(true);
  } else if (a.Verb == "run") {
    for (vcl::TCheckBox* box : f.PostInstallRunList) box->SetChecked(v == "yes");
  }
  return true;
}

}  // namespace setup
