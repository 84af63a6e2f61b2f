// OPC Data Access 2.0 custom interfaces, their records and constants, as the
// bridge library and the simulated servers use them. Written from the
// published OPC DA 2.05 semantics; the identifiers are the published ones.
// Interfaces follow the runtime's convention: `kIid` and `Base`.
#pragma once

#include <cstddef>

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

// Forward declarations are enough here, since the interfaces below use these two through pointers;
// code that calls them needs their definitions.
struct IEnumString;
struct IEnumGUID;

using LPWSTR = OLECHAR*;
using LPCWSTR = const OLECHAR*;
using LPCLSID = CLSID*;
using OPCHANDLE = DWORD;

// ---- enumerations -------------------------------------------------------------
enum OPCDATASOURCE : DWORD { OPC_DS_CACHE = 1, OPC_DS_DEVICE = 2 };
enum OPCBROWSETYPE : DWORD { OPC_BRANCH = 1, OPC_LEAF = 2, OPC_FLAT = 3 };
// The published spelling of the first value is kept.
enum OPCNAMESPACETYPE : DWORD { OPC_NS_HIERARCHIAL = 1, OPC_NS_FLAT = 2 };
enum OPCBROWSEDIRECTION : DWORD { OPC_BROWSE_UP = 1, OPC_BROWSE_DOWN = 2, OPC_BROWSE_TO = 3 };
// Tells how to read vEUInfo: for analog items an array of two doubles, low then high; for
// enumerated ones an array of strings.
enum OPCEUTYPE : DWORD { OPC_NOENUM = 0, OPC_ANALOG = 1, OPC_ENUMERATED = 2 };
// Numbering starts at 1, so a zeroed record holds no valid state.
enum OPCSERVERSTATE : DWORD {
  OPC_STATUS_RUNNING = 1,
  OPC_STATUS_FAILED = 2,
  OPC_STATUS_NOCONFIG = 3,
  OPC_STATUS_SUSPENDED = 4,
  OPC_STATUS_TEST = 5,
  OPC_STATUS_COMM_FAULT = 6,
};
enum OPCENUMSCOPE : DWORD {
  OPC_ENUM_PRIVATE_CONNECTIONS = 1,
  OPC_ENUM_PUBLIC_CONNECTIONS = 2,
  OPC_ENUM_ALL_CONNECTIONS = 3,
  OPC_ENUM_PRIVATE = 4,
  OPC_ENUM_PUBLIC = 5,
  OPC_ENUM_ALL = 6,
};

// ---- access rights -------------------------------------------------------------
inline constexpr DWORD OPC_READABLE = 0x1;
// Separate bits: an item that can be read and written has 0x3. As a browse filter, 0 means no
// restriction.
inline constexpr DWORD OPC_WRITEABLE = 0x2;

// ---- quality word: QQSSSSLL (quality, substatus, limit) ------------------------
inline constexpr WORD OPC_QUALITY_MASK = 0xC0;
// Covers the quality bits as well as the substatus, so a masked word compares directly with the
// constants below: 0x5A & 0xFC is 0x58, OPC_QUALITY_SUB_NORMAL, and 0x5A & 0x03 is 2,
// OPC_LIMIT_HIGH.
inline constexpr WORD OPC_STATUS_MASK = 0xFC;
inline constexpr WORD OPC_LIMIT_MASK = 0x03;
// Zero, so bad cannot be found by a bit test: mask first, then compare. A zeroed quality word
// reads as bad.
inline constexpr WORD OPC_QUALITY_BAD = 0x00;
inline constexpr WORD OPC_QUALITY_UNCERTAIN = 0x40;
// Both quality bits. A plain `word & OPC_QUALITY_GOOD` is also nonzero for uncertain (0x40), so
// the masked word has to be compared for equality.
inline constexpr WORD OPC_QUALITY_GOOD = 0xC0;
// bad substatus
inline constexpr WORD OPC_QUALITY_CONFIG_ERROR = 0x04;
// Substatus codes step by 4 because the two low bits belong to the limit.
inline constexpr WORD OPC_QUALITY_NOT_CONNECTED = 0x08;
inline constexpr WORD OPC_QUALITY_DEVICE_FAILURE = 0x0C;
inline constexpr WORD OPC_QUALITY_SENSOR_FAILURE = 0x10;
inline constexpr WORD OPC_QUALITY_LAST_KNOWN = 0x14;
inline constexpr WORD OPC_QUALITY_COMM_FAILURE = 0x18;
inline constexpr WORD OPC_QUALITY_OUT_OF_SERVICE = 0x1C;
inline constexpr WORD OPC_QUALITY_WAITING_FOR_INITIAL_DATA = 0x20;
// uncertain substatus
inline constexpr WORD OPC_QUALITY_LAST_USABLE = 0x44;
// These include the 0x40 of uncertain: 0x50 & 0xC0 gives 0x40.
inline constexpr WORD OPC_QUALITY_SENSOR_CAL = 0x50;
inline constexpr WORD OPC_QUALITY_EGU_EXCEEDED = 0x54;
inline constexpr WORD OPC_QUALITY_SUB_NORMAL = 0x58;
// good substatus
inline constexpr WORD OPC_QUALITY_LOCAL_OVERRIDE = 0xD8;
// limit bits
inline constexpr WORD OPC_LIMIT_OK = 0x0;
inline constexpr WORD OPC_LIMIT_LOW = 0x1;
inline constexpr WORD OPC_LIMIT_HIGH = 0x2;
// The low and high bits together, so testing one bit alone would take a constant value for a
// limited one.
inline constexpr WORD OPC_LIMIT_CONST = 0x3;

// ---- item property ids ---------------------------------------------------------
inline constexpr DWORD OPC_PROP_CDT = 1;  // canonical data type
inline constexpr DWORD OPC_PROP_VALUE = 2;
inline constexpr DWORD OPC_PROP_QUALITY = 3;
inline constexpr DWORD OPC_PROP_TIME = 4;
inline constexpr DWORD OPC_PROP_RIGHTS = 5;
inline constexpr DWORD OPC_PROP_SCANRATE = 6;
// From 100 on the properties are recommended ones, and a server may leave them out for an item.
inline constexpr DWORD OPC_PROP_UNIT = 100;
inline constexpr DWORD OPC_PROP_DESC = 101;
inline constexpr DWORD OPC_PROP_HIEU = 102;
inline constexpr DWORD OPC_PROP_LOEU = 103;

// ---- records -------------------------------------------------------------------
struct OPCSERVERSTATUS {
  FILETIME ftStartTime;
  FILETIME ftCurrentTime;
  FILETIME ftLastUpdateTime;
  OPCSERVERSTATE dwServerState;
  DWORD dwGroupCount;
  DWORD dwBandWidth;
  WORD wMajorVersion;
  WORD wMinorVersion;
  WORD wBuildNumber;
  WORD wReserved;
  LPWSTR szVendorInfo;  // CoTaskMem, freed by the caller with the record
};

// Input to AddItems and ValidateItems; the strings and the blob stay the caller's.
struct OPCITEMDEF {
  LPWSTR szAccessPath;
  LPWSTR szItemID;
  BOOL bActive;
  // Chosen by the client and returned with the item's data, so a callback can find its own record
  // without knowing the server's handle.
  OPCHANDLE hClient;
  DWORD dwBlobSize;
  BYTE* pBlob;
  // VT_EMPTY asks for the item's canonical type.
  VARTYPE vtRequestedDataType;
  WORD wReserved;
};

// One per requested item, at the same index; meaningful only where the matching error code is a
// success.
struct OPCITEMRESULT {
  // The key for later calls on this item, valid within the group that issued it.
  OPCHANDLE hServer;
  VARTYPE vtCanonicalDataType;
  WORD wReserved;
  DWORD dwAccessRights;
  DWORD dwBlobSize;
  BYTE* pBlob;  // CoTaskMem, freed by the caller
};

// A synchronous Read hands these out as one task-memory block; clear each vDataValue before
// freeing it, or the strings and arrays inside leak.
struct OPCITEMSTATE {
  OPCHANDLE hClient;
  FILETIME ftTimeStamp;
  WORD wQuality;
  WORD wReserved;
  VARIANT vDataValue;
};

struct OPCITEMATTRIBUTES {
  LPWSTR szAccessPath;
  LPWSTR szItemID;
  BOOL bActive;
  OPCHANDLE hClient;
  OPCHANDLE hServer;
  DWORD dwAccessRights;
  DWORD dwBlobSize;
  BYTE* pBlob;
  VARTYPE vtRequestedDataType;
  VARTYPE vtCanonicalDataType;
  OPCEUTYPE dwEUType;
  VARIANT vEUInfo;
};

// The layouts callers rely on (LP64, natural alignment).
static_assert(sizeof(OPCITEMSTATE) == 40 && offsetof(OPCITEMSTATE, ftTimeStamp) == 4 &&
              offsetof(OPCITEMSTATE, wQuality) == 12 && offsetof(OPCITEMSTATE, vDataValue) == 16);
// Two pointers and three 4-byte fields end at 28, pBlob aligns to 32, the two 2-byte fields after
// it end at 44, and the tail pads to 48.
static_assert(sizeof(OPCITEMDEF) == 48 && offsetof(OPCITEMDEF, pBlob) == 32 &&
              offsetof(OPCITEMDEF, vtRequestedDataType) == 40);
static_assert(sizeof(OPCITEMRESULT) == 24 && offsetof(OPCITEMRESULT, pBlob) == 16);
// Three 8-byte times put the state at 24; the four WORDs end at 44, and 4 bytes of padding bring
// the pointer to 48.
static_assert(sizeof(OPCSERVERSTATUS) == 56 && offsetof(OPCSERVERSTATUS, dwServerState) == 24 &&
              offsetof(OPCSERVERSTATUS, szVendorInfo) == 48);

// ---- interfaces -----------------------------------------------------------------
struct IOPCServer : IUnknown {
  // COM calls go by position in the vtable, so in this and the other interfaces the methods must
  // keep their order and signatures; one inserted or moved would send calls to the wrong function.
  static constexpr IID kIid{0x39C13A4D, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  using Base = IUnknown;

  // The server may grant another rate than the requested one, so the client goes by
  // *pRevisedUpdateRate. An empty name lets the server pick one; a null pTimeBias or
  // pPercentDeadband takes the default.
  virtual HRESULT AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                           LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                           DWORD* pRevisedUpdateRate, REFIID riid, IUnknown** ppUnk) = 0;
  virtual HRESULT GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) = 0;
  virtual HRESULT GetGroupByName(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) = 0;
  // Two allocations come back: free szVendorInfo first, then the record that points to it.
  virtual HRESULT GetStatus(OPCSERVERSTATUS** ppServerStatus) = 0;
  // Without bForce, a group whose interfaces are still held lives on until they are released.
  virtual HRESULT RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) = 0;
  virtual HRESULT CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid, IUnknown** ppUnk) = 0;

 protected:
  // Protected, so a holder of the pointer cannot delete the object and has to use Release.
  ~IOPCServer() = default;
};

// Browsing has state: the object keeps a current position, and listings and GetItemID work
// relative to it. Two walks over one object at the same time would disturb each other.
struct IOPCBrowseServerAddressSpace : IUnknown {
  static constexpr IID kIid{0x39C13A4F, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  using Base = IUnknown;

  virtual HRESULT QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) = 0;
  // Down takes the name of a branch at the current position, up goes back one level, and to takes
  // a full branch name. A recursive walk has to match each successful down with an up.
  virtual HRESULT ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) = 0;
  // An empty criteria string, VT_EMPTY and 0 switch the three filters off. S_FALSE is a success
  // code that means nothing was found.
  virtual HRESULT BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria, VARTYPE vtDataTypeFilter,
                                   DWORD dwAccessRightsFilter, IEnumString** ppIEnumString) = 0;
  // Turns a name as browsed into the full item ID the other interfaces expect. The caller frees
  // *szItemID.
  virtual HRESULT GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) = 0;
  virtual HRESULT BrowseAccessPaths(LPCWSTR szItemID, IEnumString** ppIEnumString) = 0;

 protected:
  ~IOPCBrowseServerAddressSpace() = default;
};

struct IOPCItemProperties : IUnknown {
  static constexpr IID kIid{0x39C13A72, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  using Base = IUnknown;

  // Three parallel arrays of *pdwCount entries; the caller frees each description, then the
  // arrays.
  virtual HRESULT QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                           LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes) = 0;
  // S_FALSE means that some properties failed, and ppErrors says which. The caller clears each
  // VARIANT before freeing the array.
  virtual HRESULT GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, VARIANT** ppvData,
                                    HRESULT** ppErrors) = 0;
  virtual HRESULT LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, LPWSTR** ppszNewItemIDs,
                                HRESULT** ppErrors) = 0;

 protected:
  ~IOPCItemProperties() = default;
};

struct IOPCGroupStateMgt : IUnknown {
  static constexpr IID kIid{0x39C13A50, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  using Base = IUnknown;

  virtual HRESULT GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias, FLOAT* pPercentDeadband,
                           DWORD* pLCID, OPCHANDLE* phClientGroup, OPCHANDLE* phServerGroup) = 0;
  // A null input pointer leaves that setting as it is; pRevisedUpdateRate is the one output.
  virtual HRESULT SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive, LONG* pTimeBias,
                           FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) = 0;
  virtual HRESULT SetName(LPCWSTR szName) = 0;
  // The copy has item handles of its own, starts inactive and takes over no callback connection.
  virtual HRESULT CloneGroup(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) = 0;

 protected:
  ~IOPCGroupStateMgt() = default;
};

struct IOPCItemMgt : IUnknown {
  static constexpr IID kIid{0x39C13A54, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  using Base = IUnknown;

  // Items succeed or fail one by one: S_FALSE means at least one entry of ppErrors is a failure.
  // Both arrays, and the blobs in the results, are the caller's to free.
  virtual HRESULT AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults, HRESULT** ppErrors) = 0;
  // Answers as AddItems would, without changing the group.
  virtual HRESULT ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate,
                                OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) = 0;
  virtual HRESULT RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) = 0;
  virtual HRESULT SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) = 0;
  virtual HRESULT SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient, HRESULT** ppErrors) = 0;
  virtual HRESULT SetDatatypes(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                               HRESULT** ppErrors) = 0;
  virtual HRESULT CreateEnumerator(REFIID riid, IUnknown** ppUnk) = 0;

 protected:
  ~IOPCItemMgt() = default;
};

struct IEnumOPCItemAttributes : IUnknown {
  static constexpr IID kIid{0x39C13A55, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  using Base = IUnknown;

  // Each fetched record and its strings, blob and EU info belong to the caller.
  virtual HRESULT Next(ULONG celt, OPCITEMATTRIBUTES** ppItemArray, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumOPCItemAttributes** ppEnumItemAttributes) = 0;

 protected:
  ~IEnumOPCItemAttributes() = default;
};

struct IOPCSyncIO : IUnknown {
  static constexpr IID kIid{0x39C13A52, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  using Base = IUnknown;

  // A cache read is meaningful for active items of an active group; others come back with
  // out-of-service quality. A device read blocks until the device has answered.
  virtual HRESULT Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                       HRESULT** ppErrors) = 0;
  virtual HRESULT Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) = 0;

 protected:
  ~IOPCSyncIO() = default;
};

// Read, Write and Refresh2 merely start a transaction; the results arrive through
// IOPCDataCallback, which has to be connected first.
struct IOPCAsyncIO2 : IUnknown {
  static constexpr IID kIid{0x39C13A71, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  using Base = IUnknown;

  // dwTransactionID is the client's own number and comes back in the callback; *pdwCancelID is the
  // server's and is meant for Cancel2.
  virtual HRESULT Read(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
                       HRESULT** ppErrors) = 0;
  virtual HRESULT Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID,
                        DWORD* pdwCancelID, HRESULT** ppErrors) = 0;
  // Reports all active items through OnDataChange, whether or not they changed.
  virtual HRESULT Refresh2(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) = 0;
  // A request, not a guarantee: OnCancelComplete confirms it, but the ordinary completion may
  // arrive instead.
  virtual HRESULT Cancel2(DWORD dwCancelID) = 0;
  // Governs the callbacks for data changes; reads, writes and Refresh2 still report.
  virtual HRESULT SetEnable(BOOL bEnable) = 0;
  virtual HRESULT GetEnable(BOOL* pbEnable) = 0;

 protected:
  ~IOPCAsyncIO2() = default;
};

// Implemented by the client; the server calls it through the group's
// connection point. Arrays are the server's and valid only during the call.
struct IOPCDataCallback : IUnknown {
  static constexpr IID kIid{0x39C13A70, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  using Base = IUnknown;

  // The arrays run in parallel, dwCount long. hrMasterquality is S_OK only when all qualities are
  // good, and hrMastererror only when all errors are S_OK, so otherwise look at the single
  // entries. A nonzero dwTransid marks an answer to Refresh2.
  virtual HRESULT OnDataChange(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                               DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                               FILETIME* pftTimeStamps, HRESULT* pErrors) = 0;
  // Takes the same arguments as OnDataChange; here dwTransid is the number given to Read.
  virtual HRESULT OnReadComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                                 DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                                 FILETIME* pftTimeStamps, HRESULT* pErrors) = 0;
  virtual HRESULT OnWriteComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr, DWORD dwCount,
                                  OPCHANDLE* pClienthandles, HRESULT* pErrors) = 0;
  virtual HRESULT OnCancelComplete(DWORD dwTransid, OPCHANDLE hGroup) = 0;

 protected:
  ~IOPCDataCallback() = default;
};

// The server-list component ("OPC.ServerList").
struct IOPCServerList : IUnknown {
  static constexpr IID kIid{0x13486D50, 0x4821, 0x11D2, {0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00}};
  using Base = IUnknown;

  // With CATID_OPCDAServer20 in rgcatidImpl this lists the 2.0 servers registered on the machine
  // where the component runs.
  virtual HRESULT EnumClassesOfCategories(ULONG cImplemented, CATID rgcatidImpl[], ULONG cRequired, CATID rgcatidReq[],
                                          IEnumGUID** ppenumClsid) = 0;
  // Both strings are CoTaskMem and belong to the caller.
  virtual HRESULT GetClassDetails(REFCLSID clsid, LPOLESTR* ppszProgID, LPOLESTR* ppszUserType) = 0;
  // Looked up on the component's machine, so a server not registered on the client's can still be
  // found by name.
  virtual HRESULT CLSIDFromProgID(LPCOLESTR szProgId, LPCLSID clsid) = 0;

 protected:
  ~IOPCServerList() = default;
};

// Has the methods of IEnumGUID under another identifier, so the two cannot stand in for each other
// in QueryInterface.
struct IOPCEnumGUID : IUnknown {
  static constexpr IID kIid{0x55C382C8, 0x21C7, 0x4E88, {0x96, 0xC1, 0xBE, 0xCF, 0xB1, 0xE3, 0xF4, 0x83}};
  using Base = IUnknown;

  virtual HRESULT Next(ULONG celt, GUID* rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IOPCEnumGUID** ppenum) = 0;

 protected:
  ~IOPCEnumGUID() = default;
};

// Differs from IOPCServerList in its enumerator type and in the version-independent ProgID that
// GetClassDetails adds.
struct IOPCServerList2 : IUnknown {
  static constexpr IID kIid{0x9DD0B56C, 0xAD9E, 0x43EE, {0x83, 0x05, 0x48, 0x7F, 0x31, 0x88, 0xBF, 0x7A}};
  using Base = IUnknown;

  virtual HRESULT EnumClassesOfCategories(ULONG cImplemented, CATID rgcatidImpl[], ULONG cRequired, CATID rgcatidReq[],
                                          IOPCEnumGUID** ppenumClsid) = 0;
  virtual HRESULT GetClassDetails(REFCLSID clsid, LPOLESTR* ppszProgID, LPOLESTR* ppszUserType,
                                  LPOLESTR* ppszVerIndProgID) = 0;
  virtual HRESULT CLSIDFromProgID(LPCOLESTR szProgId, LPCLSID clsid) = 0;

 protected:
  ~IOPCServerList2() = default;
};

// Aliases of the kIid members, so each identifier is typed in one place and both spellings agree.
inline constexpr IID IID_IOPCServer = IOPCServer::kIid;
inline constexpr IID IID_IOPCBrowseServerAddressSpace = IOPCBrowseServerAddressSpace::kIid;
inline constexpr IID IID_IOPCItemProperties = IOPCItemProperties::kIid;
inline constexpr IID IID_IOPCGroupStateMgt = IOPCGroupStateMgt::kIid;
inline constexpr IID IID_IOPCItemMgt = IOPCItemMgt::kIid;
inline constexpr IID IID_IEnumOPCItemAttributes = IEnumOPCItemAttributes::kIid;
inline constexpr IID IID_IOPCSyncIO = IOPCSyncIO::kIid;
inline constexpr IID IID_IOPCAsyncIO2 = IOPCAsyncIO2::kIid;
inline constexpr IID IID_IOPCDataCallback = IOPCDataCallback::kIid;
inline constexpr IID IID_IOPCServerList = IOPCServerList::kIid;
inline constexpr IID IID_IOPCServerList2 = IOPCServerList2::kIid;
inline constexpr IID IID_IOPCEnumGUID = IOPCEnumGUID::kIid;

// ---- categories and the server-list class ----------------------------------------
inline constexpr CATID CATID_OPCDAServer10{
    0x63D5F430, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};
// "OPC Data Access Servers Version 2.0"
inline constexpr CATID CATID_OPCDAServer20{
    0x63D5F432, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};
// Differs from the identifier of IOPCServerList in a single digit, 6D51 against 6D50.
inline constexpr CLSID CLSID_OpcServerList{
    0x13486D51, 0x4821, 0x11D2, {0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00}};
inline constexpr const char16_t* kOpcServerListProgId = u"OPC.ServerList";
