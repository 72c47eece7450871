// Headless driving of the wizard, for installer authors' CI.
//
// KOVO_WIZARD=default presses Next on every page (the licence page too);
// KOVO_WIZARD="ACTION;ACTION;..." applies the actions in turn whenever the
// wizard waits for the user: next, back, cancel, password=TEXT, dir=PATH,
// group=NAME, noicons, type=NAME, components=NAME,..., tasks=NAME,...,
// restart=yes|no, run=yes|no; on the script's page (InputQuery, InputDir)
// input=TEXT types into its edit box, and next, back and cancel apply. A "cancel" that comes up
// while the Installing page shows cancels the installation. When the list runs out the run ends as
// if cancelled and confirmed. A bad action names itself on standard error and ends the run as
// refused.
//
// KOVO_SNAPSHOTS=DIR writes a PNG of the wizard each time a page is shown,
// and of every message box, numbered in order ("01-welcome.png", ...).
#pragma once

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace setup {

class TWizardForm;

// One action of KOVO_WIZARD: its verb and the text after "=".
struct TWizardAction {
  std::string Verb, Value;
};

// Parses the list; false with `error` naming the first bad action.
bool ParseWizardActions(const std::string& text, std::vector<TWizardAction>& actions,
                        std::string& error);

class TWizardDriver {
 public:
  // From KOVO_WIZARD and KOVO_SNAPSHOTS; null when neither is set.
  static std::unique_ptr<TWizardDriver> FromEnvironment();
  ~TWizardDriver();

  // Starts listening to the form's page changes and installation. False
  // when KOVO_WIZARD holds a bad action (already reported).
  bool Attach(TWizardForm& form);
  // Writes a picture of a message box (called for every box).
  void SnapshotMessageBox(const std::string& text, const std::string& caption, unsigned type);
  // Writes a picture of a dialog as it shows.
  void SnapshotDialog(class QWidget& dialog, const std::string& name);

 private:
  TWizardDriver() = default;
  void PageShown();
  void Schedule();
  void Step();
  void ScriptPageStep();
  void InstallIdle();
  // False: the action could not apply (reported).
  bool Apply(const TWizardAction& action);
  void Fail(const std::string& what);
  // `number` 0: the next one.
  void SavePicture(const QImage& image, const std::string& name, int number = 0);
  void FlushInstalling();

  TWizardForm* form_ = nullptr;
  bool drive_ = false, all_default_ = false;
  std::string text_;
  std::vector<TWizardAction> actions_;
  std::size_t next_ = 0;
  bool scheduled_ = false;
  int shown_ = 0;  // page shows so far, so a step sees whether its action moved on
  std::filesystem::path snapshots_;
  int picture_ = 0;
  std::unique_ptr<QImage> installing_;
  int installing_number_ = 0;
};

}  // namespace setup
