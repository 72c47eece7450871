#include "startup/setup_records.h"

namespace setup {

TSetupHeaderRec SetupHeader;
TSetupFontRec SetupFonts;
std::string WizardImage;
std::string WizardSmallImage;
std::array<TEntryList, SetupEntryTypeCount> EntryLists;

std::int32_t& TSetupHeaderRec::EntryCount(TSetupEntryType kind) {
  std::int32_t* counts[SetupEntryTypeCount] = {
      &TypeEntryCount,         &ComponentEntryCount,       &TaskEntryCount,
      &DirEntryCount,          &FileEntryCount,            &FileLocationEntryCount,
      &IconEntryCount,         &IniEntryCount,             &RegistryEntryCount,
      &InstallDeleteEntryCount, &UninstallDeleteEntryCount, &RunEntryCount,
      &UninstallRunEntryCount};
  return *counts[kind];
}

std::int32_t TSetupHeaderRec::EntryCount(TSetupEntryType kind) const {
  return const_cast<TSetupHeaderRec*>(this)->EntryCount(kind);
}

void FreeEntryLists() {
  for (int kind = SetupEntryTypeCount - 1; kind >= 0; --kind) {
    TEntryList& list = EntryLists[kind];
    while (!list.empty()) list.pop_back();
  }
  WizardImage.clear();
  WizardSmallImage.clear();
}

}  // namespace setup
