// The setup data's records in their file form: the strings in field order,
// then the packed fixed part.
#pragma once

#include <string>

#include "startup/setup_records.h"

namespace mksetup {

std::string EncodeHeader(const setup::TSetupHeaderRec& Header);
std::string EncodeFonts(const setup::TSetupFontRec& Fonts);
// `Entry` must be the record type of `Kind`.
std::string EncodeEntry(setup::TSetupEntryType Kind, const setup::TSetupEntry& Entry);

}  // namespace mksetup
