/*
 * Holds the loaded setup data as globals and frees its entries and pictures, leaving SetupHeader
 * and SetupFonts as they are.
 */
#include "startup/setup_records.h"

namespace setup {

TSetupHeaderRec SetupHeader;
TSetupFontRec SetupFonts;
std::string WizardImage;
std::string WizardSmallImage;
std::array<TEntryList, SetupEntryTypeCount> EntryLists;

void FreeEntryLists() {
  for (int kind = SetupEntryTypeCount - 1; kind >= 0; --kind) {
    TEntryList& list = EntryLists[kind];
    while (!list.empty()) list.pop_back();
  }
  WizardImage.clear();
  WizardSmallImage.clear();
}

}  // namespace setup
