// Version resources of real PE files (PE32 and PE32+): the RT_VERSION resource
// with its VS_VERSIONINFO block and VS_FIXEDFILEINFO, as version.dll reads them.
//
// The reader checks every offset and length against the file, so a damaged or
// hostile file gives an error, never a crash or a read outside the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/windows_types.h"

namespace platform {

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;  // no resources at all
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;  // resources, but no version
constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // VS_FFI_SIGNATURE
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;  // major << 16 | minor
  DWORD dwFileVersionLS;  // release << 16 | build
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The bytes of the version resource of the PE image `image` (the whole
// VS_VERSIONINFO block). On failure returns false, `error_code` gets the Windows
// error (ERROR_BAD_EXE_FORMAT for what is not a valid PE file, the two
// ERROR_RESOURCE_* codes above) and `why` a short phrase for people
// ("bad PE signature", "resource entry out of bounds", ...).
bool ExtractVersionResource(std::span<const std::uint8_t> image,
                            std::vector<std::uint8_t>* resource, DWORD* error_code,
                            std::string* why);

// The size of buffer GetFileVersionInfoA needs for the file's version
// information; 0 with the last error on failure (ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, the ExtractVersionResource codes). `lpdwHandle` (may be
// null) is set to 0.
DWORD GetFileVersionInfoSizeA(const char* lptstrFilename, DWORD* lpdwHandle);

// Copies the file's version information into `lpData` (`dwLen` bytes, as
// GetFileVersionInfoSizeA said; a smaller buffer gets what fits, as on
// Windows). FALSE with the last error on failure.
BOOL GetFileVersionInfoA(const char* lptstrFilename, DWORD dwHandle, DWORD dwLen, void* lpData);

// Looks up `lpSubBlock` in version information from GetFileVersionInfoA:
//   "\"                              the VS_FIXEDFILEINFO (52 bytes)
//   "\VarFileInfo\Translation"       the language and code page pairs
//   "\StringFileInfo\<lang-cp>\Name" a string value, as ANSI text with its NUL
// On success points `*lplpBuffer` into `pBlock` and sets `*puLen` (bytes; for
// strings characters with the NUL); FALSE when the block is missing or the
// information is damaged. Like version.dll, the ANSI form of a string is
// written into the spare second half of `pBlock`, which must be the whole
// buffer GetFileVersionInfoA filled.
BOOL VerQueryValueA(const void* pBlock, const char* lpSubBlock, void** lplpBuffer, UINT* puLen);

}  // namespace platform
