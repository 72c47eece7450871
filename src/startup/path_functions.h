// Path and text routines shared by the whole engine and the script library.
//
// All strings are 8-bit ANSI text; a "trailing backslash" is the last
// character (found with the system's DBCS rules) being "\". These routines
// never raise: a failing system call gives the default, an empty text or false.
#pragma once

#include <bitset>
#include <string>

namespace setup {

// A set of 256 bits: bit n set = byte value n is a DBCS lead byte, the same
// type as the setup header's LeadBytes.
using TLeadByteSet = std::bitset<256>;

inline bool InLeadByteSet(const TLeadByteSet& set, unsigned char c) { return set.test(c); }

// The lead bytes of the system's ANSI code page as the platform reports them.
const TLeadByteSet& SystemLeadBytes();

// The set the constant parsers use. Initially the system's; start-up points it
// at the setup header's LeadBytes. Never null.
extern const TLeadByteSet* ConstLeadBytes;

// The byte index of the last character of S (a trail byte counts with its
// lead byte), by the system's rules; -1 for an empty S.
int PathLastCharIndex(const std::string& s);
bool HasTrailingBackslash(const std::string& s);

std::string AddBackslash(const std::string& s);
std::string RemoveBackslash(const std::string& s);
std::string RemoveBackslashUnlessRoot(const std::string& s);
std::string AddQuotes(const std::string& s);
std::string RemoveQuotes(const std::string& s);
std::string AddPeriod(const std::string& s);

// Replaces every FromStr by ToStr, left to right; inserted text is never
// searched again. Case-sensitive, no DBCS handling.
void StringChange(std::string& s, const std::string& from, const std::string& to);

// Decodes "%XX" sequences in place. False at the first "%" that is not
// followed by two hexadecimal digits; what came before stays decoded.
bool ConvertPercentStr(std::string& s);

// The directory part of a path up to and including its last "\" or ":"
// (empty when there is none), and the part after it.
std::string PathExtractPath(const std::string& s);
std::string PathExtractName(const std::string& s);
// The drive part: "C:" for "C:\x", "\\server\share" for a UNC path, else "".
std::string PathExtractDrive(const std::string& s);

// Case-insensitive compare of ANSI names (ASCII letters only).
bool SameTextAnsi(const std::string& a, const std::string& b);
std::string UpperCaseAnsi(std::string s);

}  // namespace setup
