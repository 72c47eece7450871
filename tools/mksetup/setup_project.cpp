#include "setup_project.h"

#include "manifest.h"

// The English messages, embedded at build time from resources/messages/english.json.
extern const char KovoEnglishMessages[];

namespace mksetup {

using namespace setup;

std::array<std::string, SetupMessageCount> DefaultMessages() {
  static const auto messages = ParseMessages(KovoEnglishMessages, "english.json");
  return messages;
}

TSetupProject DefaultProject() {
  TSetupProject p;
  TSetupHeaderRec& h = p.Header;
  h.BaseFilename = "SETUP";
  h.DefaultDirName = "{pf}\\My Program";
  h.UninstallFilesDir = "{app}";
  h.MinVersion = {0x04000000u, 0x04000000u, 0};
  h.BackColor = 0x00FF0000;  // blue, as a colour value (0x00BBGGRR)
  h.BackColor2 = 0;
  h.WizardImageBackColor = 0x00800000;
  h.WizardSmallImageBackColor = 0x00FFFFFF;
  h.Options.Include(shUninstallable);
  h.Options.Include(shCreateAppDir);
  h.Options.Include(shCreateUninstallRegKey);
  h.Options.Include(shWindowVisible);
  h.Options.Include(shWindowShowCaption);
  h.Options.Include(shWindowStartMaximized);
  TSetupFontRec& f = p.Fonts;
  f.DialogFontName = "MS Sans Serif";
  f.DialogFontSize = 8;
  f.DialogFontBaseHeight = 13;
  f.TitleFontName = "Arial";
  f.TitleFontSize = 29;
  f.WelcomeFontName = "Verdana";
  f.WelcomeFontSize = 12;
  f.FooterFontName = "Arial";
  f.FooterFontSize = 8;
  p.Messages = DefaultMessages();
  return p;
}

}  // namespace mksetup
