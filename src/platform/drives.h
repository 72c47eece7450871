// The drives of the simulated machine, from the profile's [Drives] section:
//
//   [Drives]
//   C=fixed,<capacity bytes>,<free bytes>[,<host folder>[,<volume label>]]
//
// Types: fixed, removable, cdrom, remote, ramdisk. Capacity/free 0 (or absent)
// mean the host's figures for the drive's folder. The host folder is relative
// to the machine root (default drives/<letter>) or absolute. C: always exists
// (fixed, drives/c) even when the profile does not name it. cdrom drives and
// the mapped source folder (paths.h MapSourceFolder) are read-only.
//
// Free space: the profile's free figure is the free space at the moment the
// drive was first used with that setting (the point is kept in the machine
// root, drive_usage.ini, so all processes of a run share it); bytes added to
// the drive since then are taken from it, as each process sees them when it
// first asks and through its own writes afterwards. A write that would exceed
// it fails with ERROR_DISK_FULL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows_types.h"

namespace platform {

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

constexpr DWORD ERROR_BAD_LENGTH = 24;  // a buffer too small for GetVolumeInformationA

constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x2;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x4;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x80000;

struct ULARGE_INTEGER {
  std::uint64_t QuadPart = 0;
};

// One drive of the machine.
struct DriveInfo {
  char letter = 'C';  // upper case
  UINT type = DRIVE_FIXED;
  std::filesystem::path host_root;  // host folder of the drive's root (absolute)
  std::uint64_t capacity = 0;       // 0: the host's
  std::uint64_t free = 0;           // 0: the host's (see above)
  std::string label;
  bool read_only = false;
};

// The drive of `letter` (either case), or std::nullopt when the machine has none.
std::optional<DriveInfo> FindDrive(char letter);
// Every drive, in letter order.
std::vector<DriveInfo> ListDrives();

// Win32 calls. `lpRootPathName` is "C:\" (or "C:", or null for the current
// drive). Unknown drives: GetDriveTypeA gives DRIVE_NO_ROOT_DIR, the others
// fail with ERROR_PATH_NOT_FOUND (ERROR_INVALID_DRIVE for a bad root string).
DWORD GetLogicalDrives();                                            // bit 0 = A:
DWORD GetLogicalDriveStringsA(DWORD nBufferLength, char* lpBuffer);  // "C:\\\0D:\\\0\0"
UINT GetDriveTypeA(const char* lpRootPathName);
// Bytes per sector 512, 8 sectors per cluster; cluster counts saturate at
// 0xFFFFFFFF as the 95 family's call does for big drives.
BOOL GetDiskFreeSpaceA(const char* lpRootPathName, DWORD* lpSectorsPerCluster,
                       DWORD* lpBytesPerSector, DWORD* lpNumberOfFreeClusters,
                       DWORD* lpTotalNumberOfClusters);
// Any pointer may be null. `lpDirectoryName` may be any folder on the drive.
BOOL GetDiskFreeSpaceExA(const char* lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailable,
                         ULARGE_INTEGER* lpTotalNumberOfBytes,
                         ULARGE_INTEGER* lpTotalNumberOfFreeBytes);
// Label from the profile, serial derived from the drive, file system "NTFS"
// (NT C:), "FAT" (95 family) or "CDFS" (cdrom); maximum component length 255.
BOOL GetVolumeInformationA(const char* lpRootPathName, char* lpVolumeNameBuffer,
                           DWORD nVolumeNameSize, DWORD* lpVolumeSerialNumber,
                           DWORD* lpMaximumComponentLength, DWORD* lpFileSystemFlags,
                           char* lpFileSystemNameBuffer, DWORD nFileSystemNameSize);

// --- for the file layer ---
// Accounts `delta` bytes added to (positive) or removed from (negative) the
// drive. Returns FALSE with ERROR_DISK_FULL, accounting nothing, when a
// positive delta does not fit in the drive's free space.
BOOL ChargeDiskSpace(char letter, std::int64_t delta);

}  // namespace platform
