// The manifest: a JSON description of one setup (see README.md), turned into
// a TSetupProject.
#pragma once

#include <filesystem>
#include <string>

#include "setup_project.h"

namespace mksetup {

// Reads `ManifestFile`; host paths in it are relative to its folder. Raises
// TManifestError "FILE:LINE: Key.Path: text" for unknown keys and bad values.
TSetupProject LoadManifest(const std::filesystem::path& ManifestFile);
// The same from text already read; `Name` is used in errors.
TSetupProject ParseManifest(const std::string& Text, const std::string& Name,
                            const std::filesystem::path& BaseDir);

// A messages file: a JSON object mapping each of the 180 identifiers to its
// text, converted from UTF-8 to the Windows code page `CodePage`.
std::array<std::string, setup::SetupMessageCount> ParseMessages(const std::string& Text,
                                                                const std::string& Name,
                                                                int CodePage = 1252);

}  // namespace mksetup
