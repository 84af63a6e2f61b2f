// HRESULT codes the runtime, the system and its peers produce, and their texts.
#pragma once

#include <string>

#include "platform/com/ComTypes.h"

// Builds and takes apart 32-bit result codes, and names the ones used here. A code packs a
// severity bit at the top, a facility from bit 16 up and a 16-bit number at the bottom, so a
// failure is negative as a signed value. Constants come from MakeHResult, from HRESULT_FROM_WIN32
// for Win32 errors, or are written out whole for OPC. MakeHResult masks nothing: severity must be
// 0 or 1 and the code must fit 16 bits, or it spills into the facility.
constexpr HRESULT MakeHResult(uint32_t severity, uint32_t facility, uint32_t code) {
  return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}
inline constexpr uint32_t FACILITY_NULL = 0;
inline constexpr uint32_t FACILITY_RPC = 1;
inline constexpr uint32_t FACILITY_DISPATCH = 2;
inline constexpr uint32_t FACILITY_STORAGE = 3;
// Codes in this facility are defined per interface, so the same number can mean different things
// depending on which interface returned it.
inline constexpr uint32_t FACILITY_ITF = 4;
inline constexpr uint32_t FACILITY_WIN32 = 7;

// A Win32 error number as an HRESULT (0 stays S_OK).
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error) {
  // Zero and values that already have the top bit set pass through unchanged, so converting twice
  // does no harm. Error 87 (0x57) is positive and becomes 0x80070057, the value of E_INVALIDARG
  // below.
  return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                          : MakeHResult(1, FACILITY_WIN32, error & 0xFFFF);
}
constexpr uint32_t HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFF; }
// The mask keeps 13 bits, dropping the severity and the two bits below it. 0x80070057 shifts to
// 0x8007 and gives 7; 0xC0040001 gives 4, the same facility as 0x80040001.
constexpr uint32_t HRESULT_FACILITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFF; }

// The Win32 error "The RPC server is unavailable".
inline constexpr uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;

// ---- generic -----------------------------------------------------------------
inline constexpr HRESULT S_OK = 0;
// A success code, so a check for failure alone lets it through; callers of VectorEnum::Next, for
// example, must compare with it to notice a short batch.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(1, FACILITY_NULL, 0x4001);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(1, FACILITY_NULL, 0x4002);
inline constexpr HRESULT E_POINTER = MakeHResult(1, FACILITY_NULL, 0x4003);
inline constexpr HRESULT E_ABORT = MakeHResult(1, FACILITY_NULL, 0x4004);
inline constexpr HRESULT E_FAIL = MakeHResult(1, FACILITY_NULL, 0x4005);
inline constexpr HRESULT E_BOUNDS = MakeHResult(1, FACILITY_NULL, 0x000B);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(1, FACILITY_NULL, 0xFFFF);
// From here to E_INVALIDARG the codes carry facility 7: error 5 gives 0x80070005 and error 14
// gives 0x8007000E.
inline constexpr HRESULT E_ACCESSDENIED = HRESULT_FROM_WIN32(5);
inline constexpr HRESULT E_HANDLE = HRESULT_FROM_WIN32(6);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT_FROM_WIN32(14);
inline constexpr HRESULT E_INVALIDARG = HRESULT_FROM_WIN32(87);

// ---- class objects, registry, activation ----------------------------------------
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(1, FACILITY_ITF, 0x0110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(1, FACILITY_ITF, 0x0111);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHResult(1, FACILITY_ITF, 0x0150);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(1, FACILITY_ITF, 0x0154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(1, FACILITY_ITF, 0x01F0);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(1, FACILITY_ITF, 0x01F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(1, FACILITY_ITF, 0x01F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(1, FACILITY_ITF, 0x01F9);
// Severity 0 makes this 0x00080012, a success, even though some of the requested interfaces were
// not obtained; the result of each one has to be checked separately.
inline constexpr HRESULT CO_S_NOTALLINTERFACES = MakeHResult(0, 8, 0x0012);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeHResult(1, 8, 0x0005);

// ---- connection points -----------------------------------------------------------
inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHResult(1, FACILITY_ITF, 0x0200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHResult(1, FACILITY_ITF, 0x0201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHResult(1, FACILITY_ITF, 0x0202);

// ---- RPC -------------------------------------------------------------------------
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(1, FACILITY_RPC, 0x0106);
inline constexpr HRESULT RPC_E_DISCONNECTED = MakeHResult(1, FACILITY_RPC, 0x0108);
inline constexpr HRESULT RPC_E_WRONG_THREAD = MakeHResult(1, FACILITY_RPC, 0x010E);
// "The RPC server is unavailable" (0x800706BA).
inline constexpr HRESULT RPC_E_SERVER_UNAVAILABLE = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

// ---- automation ------------------------------------------------------------------
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(1, FACILITY_DISPATCH, 0x0001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(1, FACILITY_DISPATCH, 0x0003);
// Besides being an error, this value in a VT_ERROR VARIANT is the automation convention for an
// optional argument that was left out.
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(1, FACILITY_DISPATCH, 0x0004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(1, FACILITY_DISPATCH, 0x0005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(1, FACILITY_DISPATCH, 0x0006);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(1, FACILITY_DISPATCH, 0x0008);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(1, FACILITY_DISPATCH, 0x0009);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(1, FACILITY_DISPATCH, 0x000A);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHResult(1, FACILITY_DISPATCH, 0x000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(1, FACILITY_DISPATCH, 0x000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(1, FACILITY_DISPATCH, 0x000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHResult(1, FACILITY_DISPATCH, 0x000F);
inline constexpr HRESULT DISP_E_DIVBYZERO = MakeHResult(1, FACILITY_DISPATCH, 0x0012);

// ---- structured storage (streams) -----------------------------------------------
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(1, FACILITY_STORAGE, 0x0001);
// This is 0x80030005, not equal to E_ACCESSDENIED (0x80070005), although HRESULT_CODE gives 5 for
// both. Code that accepts either must test for both.
inline constexpr HRESULT STG_E_ACCESSDENIED = MakeHResult(1, FACILITY_STORAGE, 0x0005);
inline constexpr HRESULT STG_E_INVALIDPOINTER = MakeHResult(1, FACILITY_STORAGE, 0x0009);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = MakeHResult(1, FACILITY_STORAGE, 0x0057);
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeHResult(1, FACILITY_STORAGE, 0x0070);

// ---- OPC Data Access 2.05 (interface-specific codes 0x0001..0x000F, 0x0203) ----------
inline constexpr HRESULT OPC_E_INVALIDHANDLE = static_cast<HRESULT>(0xC0040001u);
// The high word 0xC004 sets bit 30 as well as the severity bit. MakeHResult(1, FACILITY_ITF, 4)
// would give 0x80040004 instead, which is a different code.
inline constexpr HRESULT OPC_E_BADTYPE = static_cast<HRESULT>(0xC0040004u);
inline constexpr HRESULT OPC_E_PUBLIC = static_cast<HRESULT>(0xC0040005u);
inline constexpr HRESULT OPC_E_BADRIGHTS = static_cast<HRESULT>(0xC0040006u);
inline constexpr HRESULT OPC_E_UNKNOWNITEMID = static_cast<HRESULT>(0xC0040007u);
inline constexpr HRESULT OPC_E_INVALIDITEMID = static_cast<HRESULT>(0xC0040008u);
inline constexpr HRESULT OPC_E_INVALIDFILTER = static_cast<HRESULT>(0xC0040009u);
inline constexpr HRESULT OPC_E_UNKNOWNPATH = static_cast<HRESULT>(0xC004000Au);
inline constexpr HRESULT OPC_E_RANGE = static_cast<HRESULT>(0xC004000Bu);
inline constexpr HRESULT OPC_E_DUPLICATENAME = static_cast<HRESULT>(0xC004000Cu);
// This and the next two have the severity bit clear: 0x0004000D is positive, so a test for failure
// passes over them and the caller has to compare by value.
inline constexpr HRESULT OPC_S_UNSUPPORTEDRATE = static_cast<HRESULT>(0x0004000Du);
inline constexpr HRESULT OPC_S_CLAMP = static_cast<HRESULT>(0x0004000Eu);
inline constexpr HRESULT OPC_S_INUSE = static_cast<HRESULT>(0x0004000Fu);
inline constexpr HRESULT OPC_E_INVALIDCONFIGFILE = static_cast<HRESULT>(0xC0040010u);
inline constexpr HRESULT OPC_E_NOTFOUND = static_cast<HRESULT>(0xC0040011u);
inline constexpr HRESULT OPC_E_INVALID_PID = static_cast<HRESULT>(0xC0040203u);

namespace qiro::com {

// The system message text of a code (what FormatMessageW finds in the system
// table), without a trailing line break; false when the table has none.
bool LookupSystemMessageText(HRESULT hr, std::u16string& text);
// Same, but "no text" for a code the table does not know.
std::u16string SystemMessageText(HRESULT hr);

}  // namespace qiro::com
