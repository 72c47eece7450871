// Entry selection: which entries apply to the chosen components and tasks, the
// Check pass of start-up, and the derived sizes and globals.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "startup/setup_records.h"

namespace setup {

// A comma list read by the setup's rules: cut to 4095 characters, leading
// characters below "!" skipped, an item is a run of characters above " " up to
// a comma or blank or a double-quoted text ("" = one quote), then blanks, one
// comma and blanks. Items are not trimmed further.
std::vector<std::string> ParseCommaList(const std::string& text);
// The inverse for writing lists (items holding blanks, commas or quotes are
// quoted, quotes doubled).
std::string CommaListText(const std::vector<std::string>& items);
// True when some name of the comma list `list` is in `names` (case ignored).
bool ListContainsAny(const std::string& list, const std::vector<std::string>& names);

// `components`/`tasks` null = no list given (every entry passes that check).
// A Check function is asked through the script glue (Services()).
bool ShouldProcessEntry(const std::vector<std::string>* components,
                        const std::vector<std::string>* tasks, const std::string& entry_components,
                        const std::string& entry_tasks, const std::string& check);
// With ChosenComponents and ChosenTasks, as the install steps ask.
bool ShouldProcessEntry(const std::string& entry_components, const std::string& entry_tasks,
                        const std::string& check);
bool ShouldProcessRunEntry(const std::vector<std::string>* components,
                           const std::vector<std::string>* tasks, const TRunEntryRec& entry);
bool ShouldProcessIconEntry(const std::vector<std::string>* components,
                            const std::vector<std::string>* tasks, bool no_icons,
                            const TIconEntryRec& entry);

// Removes the types, components and tasks whose Check says False.
void RunCheckPass();
// UninstallRegKeyBaseName, Has*, MinimumSpace, ExternalSize and the type and
// component sizes, in that order.
void ComputeDerivedValues();
std::string MakeUninstallRegKeyBaseName(const std::string& app_id);

// ExtractTemporaryFiles and ExtractTemporaryFile sit with the file extraction
// they need (install/file_extraction.h).

}  // namespace setup
