/*
 * Builds the starting project and adds the two helper programs to it. The Add functions scan the
 * file entries to see whether a helper is wanted and not yet there, then share AddProgramFile,
 * which appends a file entry and its payload as a linked pair. They judge by the entries and
 * options present at the call, so they belong after the project's own files have been added.
 */
#include "setup_project.h"

#include "manifest.h"

// The English messages, embedded at build time from resources/messages/english.json.
extern const char KovoEnglishMessages[];

namespace mksetup {

using namespace setup;

std::array<std::string, SetupMessageCount> DefaultMessages() {
  // Parsed on the first call only; later calls copy the finished array.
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
  // In the same 0x00BBGGRR order this is blue at 0x80, half strength.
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

namespace {

// One of our own programs as a file entry the setup ships, always overwritten.
void AddProgramFile(TSetupProject& Project, std::string Program, const char* source,
                    const char* dest, TSetupFileType type) {
  TFilePayload payload;
  payload.Data = std::move(Program);
  payload.Location.TimeStamp = {0xC89DC000u, 0x01C07385u};  // 2001-01-01 00:00, as files default
  TFileEntryRec& entry = Project.Add<TFileEntryRec>(seFile);
  entry.SourceFilename = source;
  entry.DestName = dest;
  // Copied at this moment: a later change of the header's MinVersion does not reach this entry.
  entry.MinVersion = Project.Header.MinVersion;
  entry.CopyMode = cmAlwaysOverwrite;
  entry.FileType = type;
  // Taken before the payload is pushed, so it is the index the payload is about to get: with three
  // files stored, the entry receives 3.
  entry.LocationEntry = static_cast<std::int32_t>(Project.Files.size());
  Project.Files.push_back(std::move(payload));
}

}  // namespace

bool AddUninstaller(TSetupProject& Project, std::string Program) {
  if (!Project.Header.Options.Has(shUninstallable)) return false;
  for (const auto& e : Project.Entries[seFile])
    if (static_cast<const TFileEntryRec&>(*e).FileType == ftUninstExe) return false;
  // The install puts it at the chosen number.
  AddProgramFile(Project, std::move(Program), "kovo-uninstall", "{app}\\unins000.exe", ftUninstExe);
  return true;
}

bool AddRegistrationProgram(TSetupProject& Project, std::string Program) {
  bool registers = false;
  for (const auto& e : Project.Entries[seFile]) {
    const auto& f = static_cast<const TFileEntryRec&>(*e);
    if (f.FileType == ftRegSvrExe) return false;
    // Finding a registering entry does not end the loop, because a ftRegSvrExe entry further on
    // must still prevent the addition.
    registers = registers || f.Options.Has(foRegisterServer) || f.Options.Has(foRegisterTypeLib);
  }
  if (!registers) return false;
  // The install gives it a unique name there.
  AddProgramFile(Project, std::move(Program), "kovo-regsvr", "{win}\\regsvr.exe", ftRegSvrExe);
  return true;
}

}  // namespace mksetup
