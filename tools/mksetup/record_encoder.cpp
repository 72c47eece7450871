#include "record_encoder.h"

#include <stdexcept>

#include "byte_writer.h"

namespace mksetup {

using namespace setup;

namespace {

void Version(TByteWriter& w, const TSetupVersionData& v) {
  w.U32(v.WinVersion);
  w.U32(v.NTVersion);
  w.U16(v.NTServicePack);
}

void Versions(TByteWriter& w, const TSetupVersionData& min, const TSetupVersionData& below) {
  Version(w, min);
  Version(w, below);
}

void Strings(TByteWriter& w, std::initializer_list<const std::string*> strings) {
  for (const std::string* s : strings) w.Str(*s);
}

// Every record must come out at its file size; a mismatch is a writer bug.
std::string Finish(TByteWriter& w, std::size_t stringBytes, TEntryFormat format) {
  if (w.Data().size() - stringBytes != static_cast<std::size_t>(format.FixedSize()))
    throw std::logic_error("record encoded with a wrong fixed size");
  return w.Take();
}

std::size_t StringBytes(std::initializer_list<const std::string*> strings) {
  std::size_t n = 0;
  for (const std::string* s : strings) n += 4 + s->size();
  return n;
}

template <typename T>
const T& As(const TSetupEntry& e) {
  const T* t = dynamic_cast<const T*>(&e);
  if (!t) throw std::logic_error("entry of the wrong record type for its list");
  return *t;
}

}  // namespace

std::string EncodeHeader(const TSetupHeaderRec& h) {
  std::initializer_list<const std::string*> strings = {&h.AppName,
                                                       &h.AppVerName,
                                                       &h.AppId,
                                                       &h.AppFooterText,
                                                       &h.AppPublisher,
                                                       &h.AppPublisherURL,
                                                       &h.AppSupportURL,
                                                       &h.AppUpdatesURL,
                                                       &h.AppVersion,
                                                       &h.DefaultDirName,
                                                       &h.DefaultGroupName,
                                                       &h.UninstallIconName,
                                                       &h.BaseFilename,
                                                       &h.LicenseText,
                                                       &h.InfoBeforeText,
                                                       &h.InfoAfterText,
                                                       &h.UninstallFilesDir,
                                                       &h.UninstallDisplayName,
                                                       &h.UninstallDisplayIcon,
                                                       &h.AppMutex,
                                                       &h.CompiledCode};
  TByteWriter w;
  Strings(w, strings);
  for (int byte = 0; byte < 32; ++byte) {
    unsigned b = 0;
    for (int bit = 0; bit < 8; ++bit) b |= (h.LeadBytes[byte * 8 + bit] ? 1u : 0u) << bit;
    w.U8(b);
  }
  for (int kind = 0; kind < SetupEntryTypeCount; ++kind)
    w.I32(h.EntryCount(static_cast<TSetupEntryType>(kind)));
  Versions(w, h.MinVersion, h.OnlyBelowVersion);
  w.I32(h.BackColor);
  w.I32(h.BackColor2);
  w.I32(h.WizardImageBackColor);
  w.I32(h.WizardSmallImageBackColor);
  w.U32(h.PasswordCRC);
  w.I32(h.ExtraDiskSpaceRequired);
  w.U8(h.InstallMode);
  w.U8(h.UninstallLogMode);
  w.U8(h.UninstallFlagMode);
  w.U8(h.DirExistsWarning);
  w.U32(h.Options.Bits());
  return Finish(w, StringBytes(strings), SetupHeaderFormat);
}

std::string EncodeFonts(const TSetupFontRec& f) {
  std::initializer_list<const std::string*> strings = {&f.UnusedFontString, &f.DialogFontName,
                                                       &f.TitleFontName, &f.WelcomeFontName,
                                                       &f.FooterFontName};
  TByteWriter w;
  Strings(w, strings);
  for (std::int32_t v : {f.UnusedFontValue, f.DialogFontSize, f.DialogFontBaseHeight,
                         f.TitleFontSize, f.WelcomeFontSize, f.FooterFontSize})
    w.I32(v);
  return Finish(w, StringBytes(strings), SetupFontFormat);
}

std::string EncodeEntry(TSetupEntryType kind, const TSetupEntry& entry) {
  TByteWriter w;
  std::size_t stringBytes = 0;
  auto strings = [&](std::initializer_list<const std::string*> list) {
    Strings(w, list);
    stringBytes = StringBytes(list);
  };
  switch (kind) {
    case seType: {
      const auto& e = As<TTypeEntryRec>(entry);
      strings({&e.Name, &e.Description, &e.Check});
      Versions(w, e.MinVersion, e.OnlyBelowVersion);
      w.U8(e.Options.Bits());
      w.I32(e.Size);
      break;
    }
    case seComponent: {
      const auto& e = As<TComponentEntryRec>(entry);
      strings({&e.Name, &e.Description, &e.Types, &e.Check});
      w.I32(e.ExtraDiskSpaceRequired);
      Versions(w, e.MinVersion, e.OnlyBelowVersion);
      w.U8(e.Options.Bits());
      w.I32(e.Size);
      break;
    }
    case seTask: {
      const auto& e = As<TTaskEntryRec>(entry);
      strings({&e.Name, &e.Description, &e.GroupDescription, &e.Components, &e.Check});
      Versions(w, e.MinVersion, e.OnlyBelowVersion);
      w.U8(e.Options.Bits());
      break;
    }
    case seDir: {
      const auto& e = As<TDirEntryRec>(entry);
      strings({&e.DirName, &e.Components, &e.Tasks, &e.Check});
      Versions(w, e.MinVersion, e.OnlyBelowVersion);
      w.U8(e.Options.Bits());
      break;
    }
    case seFile: {
      const auto& e = As<TFileEntryRec>(entry);
      strings({&e.SourceFilename, &e.DestName, &e.FontName, &e.Components, &e.Tasks, &e.Check});
      Versions(w, e.MinVersion, e.OnlyBelowVersion);
      w.I32(e.LocationEntry);
      w.I32(e.Attribs);
      w.I32(e.ExternalSize);
      w.U8(e.CopyMode);
      w.U16(e.Options.Bits());
      w.U8(e.FileType);
      break;
    }
    case seFileLocation: {
      const auto& e = As<TFileLocationRec>(entry);
      w.I32(e.FirstSlice);
      w.I32(e.LastSlice);
      w.I32(e.StartOffset);
      w.I32(e.OriginalSize);
      w.I32(e.CompressedSize);
      w.U32(e.Adler32);
      w.U32(e.TimeStamp.dwLowDateTime);
      w.U32(e.TimeStamp.dwHighDateTime);
      w.U32(e.FileVersionMS);
      w.U32(e.FileVersionLS);
      w.U8(e.Flags.Bits());
      break;
    }
    case seIcon: {
      const auto& e = As<TIconEntryRec>(entry);
      strings({&e.IconName, &e.Filename, &e.Parameters, &e.WorkingDir, &e.IconFilename, &e.Comment,
               &e.Components, &e.Tasks, &e.Check});
      Versions(w, e.MinVersion, e.OnlyBelowVersion);
      w.I32(e.IconIndex);
      w.I32(e.ShowCmd);
      w.U8(e.CloseOnExit);
      w.U8(e.Options.Bits());
      break;
    }
    case seIni: {
      const auto& e = As<TIniEntryRec>(entry);
      strings({&e.Filename, &e.Section, &e.Entry, &e.Value, &e.Components, &e.Tasks, &e.Check});
      Versions(w, e.MinVersion, e.OnlyBelowVersion);
      w.U8(e.Options.Bits());
      break;
    }
    case seRegistry: {
      const auto& e = As<TRegistryEntryRec>(entry);
      strings({&e.Subkey, &e.ValueName, &e.ValueData, &e.Components, &e.Tasks, &e.Check});
      Versions(w, e.MinVersion, e.OnlyBelowVersion);
      w.U32(e.RootKey);
      w.U8(e.Typ);
      w.U16(e.Options.Bits());
      break;
    }
    case seInstallDelete:
    case seUninstallDelete: {
      const auto& e = As<TDeleteEntryRec>(entry);
      strings({&e.Name, &e.Components, &e.Tasks, &e.Check});
      Versions(w, e.MinVersion, e.OnlyBelowVersion);
      w.U8(e.DeleteType);
      break;
    }
    case seRun:
    case seUninstallRun: {
      const auto& e = As<TRunEntryRec>(entry);
      strings({&e.Filename, &e.Parameters, &e.WorkingDir, &e.RunOnceId, &e.StatusMsg,
               &e.Description, &e.Components, &e.Tasks, &e.Check});
      Versions(w, e.MinVersion, e.OnlyBelowVersion);
      w.I32(e.ShowCmd);
      w.U8(e.Wait);
      w.U8(e.Options.Bits());
      break;
    }
  }
  return Finish(w, stringBytes, EntryFormats[kind]);
}

}  // namespace mksetup
