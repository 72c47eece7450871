// The DDE management library of the simulated machine (DDEML), client side:
// conversations with the machine's Program Manager (progman.h), the only DDE
// server there is. Calls follow the Win32 calls of the same names; errors are
// left for DdeGetLastError of the instance.
//
// - DdeConnect succeeds for service and topic "PROGMAN" (any case; a null
//   service means any) on a machine whose shell is Program Manager, else 0
//   with DMLERR_NO_CONV_ESTABLISHED.
// - DdeClientTransaction runs synchronously: XTYP_EXECUTE carries the command
//   text (a terminating NUL is allowed) and returns a non-null handle with
//   DDE_FACK in *pdwResult when every command was carried out, else 0 with
//   DMLERR_NOTPROCESSED; XTYP_REQUEST in CF_TEXT returns a data handle with the
//   answer and its NUL, or 0 with DMLERR_NOTPROCESSED. Other transaction types
//   and formats are not processed. The timeout is accepted.
// - Invalid instances, handles or arguments give DMLERR_INVALIDPARAMETER
//   (DMLERR_DLL_NOT_INITIALIZED for an unknown instance).
// - DdeGetLastError returns the instance's last error and clears it.
// - DdeUninitialize frees the instance's string and data handles and ends its
//   conversations.
#pragma once

#include <cstdint>

#include "platform/windows_types.h"

namespace platform {

struct DdeStringHandle;
struct DdeConversation;
struct DdeDataHandle;
using HSZ = DdeStringHandle*;
using HCONV = DdeConversation*;
using HDDEDATA = DdeDataHandle*;
using PFNCALLBACK = HDDEDATA (*)(UINT uType, UINT uFmt, HCONV hconv, HSZ hsz1, HSZ hsz2,
                                 HDDEDATA hdata, std::uintptr_t dwData1, std::uintptr_t dwData2);

constexpr UINT DMLERR_NO_ERROR = 0;
constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4003;
constexpr UINT DMLERR_DLL_USAGE = 0x4004;
constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
constexpr UINT DMLERR_NOTPROCESSED = 0x4009;
constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x400A;

constexpr DWORD APPCMD_CLIENTONLY = 0x00000010;
constexpr int CP_WINANSI = 1004;
constexpr UINT CF_TEXT = 1;
constexpr UINT XTYP_EXECUTE = 0x4050;
constexpr UINT XTYP_REQUEST = 0x20B0;
constexpr UINT XTYP_POKE = 0x4090;
constexpr DWORD DDE_FACK = 0x8000;

// *pidInst must be 0 (a new instance); it receives the instance identifier.
UINT DdeInitializeA(DWORD* pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD ulRes);
BOOL DdeUninitialize(DWORD idInst);
// Null or longer than 255 characters: 0 with DMLERR_INVALIDPARAMETER.
HSZ DdeCreateStringHandleA(DWORD idInst, const char* psz, int iCodePage);
BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz);
// `pCC` is accepted and not used.
HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, const void* pCC);
BOOL DdeDisconnect(HCONV hConv);
HDDEDATA DdeClientTransaction(const BYTE* pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt,
                              UINT wType, DWORD dwTimeout, DWORD* pdwResult);
// The data of a handle from a request, valid until DdeFreeDataHandle.
BYTE* DdeAccessData(HDDEDATA hData, DWORD* pcbDataSize);
BOOL DdeUnaccessData(HDDEDATA hData);
BOOL DdeFreeDataHandle(HDDEDATA hData);
UINT DdeGetLastError(DWORD idInst);

}  // namespace platform
