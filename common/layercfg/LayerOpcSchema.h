// Names and codes of the layer OPC configuration document "_qv.opc": the OPC
// servers of a layer, their tags with their bindings to layer objects and
// fields, and the layer's history settings. Names compare ignoring case.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qiro::layeropc {

// ---- elements ----
inline constexpr char16_t kQiroOPC[] = u"QiroOPC";  // the root
// A load appends this element as the last child of the root when it is absent, so even a layer
// without the item gets an empty history element with its first save.
inline constexpr char16_t kOPCHistory[] = u"OPCHistory";
// The server elements are direct children of the root. Tags are numbered only as children of such
// an element: a tag directly under the root, or inside ConnectionParams, keeps its missing number.
inline constexpr char16_t kOPCDAServer[] = u"OPCDAServer";
inline constexpr char16_t kOPCUAServer[] = u"OPCUAServer";
inline constexpr char16_t kOPCRESTServer[] = u"OPCRESTServer";
// Passwords are scrambled and descrambled only in this child of a server element; a Password
// attribute on the server element itself is stored and loaded as it stands.
inline constexpr char16_t kConnectionParams[] = u"ConnectionParams";
inline constexpr char16_t kOPCDATag[] = u"OPCDATag";
// Numbering skips the array tag and numbers its OPCDAArrayElem children instead. FreeTagIds still
// treats a number found on the array tag as in use.
inline constexpr char16_t kOPCDAArrayTag[] = u"OPCDAArrayTag";
inline constexpr char16_t kOPCDAArrayElem[] = u"OPCDAArrayElem";
inline constexpr char16_t kOPCUATag[] = u"OPCUATag";
inline constexpr char16_t kOPCRESTTag[] = u"OPCRESTTag";

// ---- OPCHistory ----
inline constexpr char16_t kWriteHistory[] = u"WriteHistory";
inline constexpr char16_t kBaseID[] = u"BaseID";  // also a binding attribute
inline constexpr char16_t kQueryName[] = u"QueryName";
inline constexpr char16_t kFieldQiroID[] = u"FieldQiroID";
inline constexpr char16_t kFieldTagID[] = u"FieldTagID";
inline constexpr char16_t kFieldTagIndex[] = u"FieldTagIndex";
inline constexpr char16_t kFieldTagReal[] = u"FieldTagReal";
inline constexpr char16_t kFieldTagString[] = u"FieldTagString";
inline constexpr char16_t kFieldTagTimeStamp[] = u"FieldTagTimeStamp";
inline constexpr char16_t kFieldTagQuality[] = u"FieldTagQuality";
inline constexpr char16_t kFieldTagInfo[] = u"FieldTagInfo";

// ---- ConnectionParams ----
inline constexpr char16_t kProgID[] = u"ProgID";
inline constexpr char16_t kRemote[] = u"Remote";
inline constexpr char16_t kHost[] = u"Host";
inline constexpr char16_t kAuthentication[] = u"Authentication";
inline constexpr char16_t kUserName[] = u"UserName";
// A value that does not descramble is kept and written back unchanged. A save cuts what a
// scrambled block cannot hold: of 70 characters 63 remain.
inline constexpr char16_t kPassword[] = u"Password";  // stored scrambled
inline constexpr char16_t kDomain[] = u"Domain";
inline constexpr char16_t kOPCDADEVICE[] = u"OPCDADEVICE";
inline constexpr char16_t kServerUrl[] = u"ServerUrl";
inline constexpr char16_t kAuthenticationCert[] = u"AuthenticationCert";
inline constexpr char16_t kEncrypt[] = u"Encrypt";
inline constexpr char16_t kCertificate[] = u"Certificate";
inline constexpr char16_t kPrivateKey[] = u"PrivateKey";
inline constexpr char16_t kRESTAPI[] = u"RESTAPI";

// ---- tags: common ----
inline constexpr char16_t kTagId[] = u"TagId";
// A value below 1 or one that is no number counts as not numbered: with 5 as the highest, tags
// holding 0, -4 and "abc" become 6, 7 and 8.
inline constexpr char16_t kBrowseFolder[] = u"browseFolder";
inline constexpr char16_t kRefreshRate[] = u"RefreshRate";
inline constexpr char16_t kSubscriptionType[] = u"SubscriptionType";

// ---- tags: binding (also on each OPCDAArrayElem) ----
inline constexpr char16_t kQiroID[] = u"QiroID";
inline constexpr char16_t kDestType[] = u"DestType";
inline constexpr char16_t kQueryIndex[] = u"QueryIndex";
inline constexpr char16_t kFieldName[] = u"FieldName";
inline constexpr char16_t kFieldNameDT[] = u"FieldNameDT";
inline constexpr char16_t kFieldNameST[] = u"FieldNameST";
inline constexpr char16_t kAlwaysWriteData[] = u"AlwaysWriteData";
inline constexpr char16_t kUpdateTheme[] = u"UpdateTheme";
inline constexpr char16_t kWriteHist[] = u"WriteHist";
inline constexpr char16_t kWriteOnlyStats[] = u"WriteOnlyStats";
inline constexpr char16_t kStatsFunc[] = u"StatsFunc";
inline constexpr char16_t kStatsWriteInterval[] = u"StatsWriteInterval";

// ---- tags: by kind ----
inline constexpr char16_t kName[] = u"Name";
inline constexpr char16_t kElemIndex[] = u"ElemIndex";
inline constexpr char16_t kBrowseName[] = u"browseName";
inline constexpr char16_t kDisplayName[] = u"displayName";
inline constexpr char16_t kNamespaceIndex[] = u"namespaceIndex";
// Holds one of the IdentifierType codes below.
inline constexpr char16_t kIdentifierType[] = u"identifierType";
inline constexpr char16_t kIdentifierNumeric[] = u"identifierNumeric";
inline constexpr char16_t kIdentifierString[] = u"identifierString";
inline constexpr char16_t kIdentifierData1[] = u"identifierData1";
inline constexpr char16_t kIdentifierData2[] = u"identifierData2";
inline constexpr char16_t kIdentifierData3[] = u"identifierData3";
inline constexpr char16_t kIdentifierData4[] = u"identifierData4";
inline constexpr char16_t kPlaceId[] = u"PlaceId";
inline constexpr char16_t kTypeId[] = u"TypeId";
inline constexpr char16_t kFullName[] = u"FullName";
inline constexpr char16_t kShortName[] = u"ShortName";
inline constexpr char16_t kMes[] = u"Mes";

// `identifierType` of an OPC UA tag: the node-id encoding's types.
enum IdentifierType : int32_t {
  // The OPC UA binary encoding uses 0, 1 and 2 for numeric ids of growing size; one code stands
  // for them here, hence the jump to 3. The codes are stored in documents, so renumbering them
  // would change the meaning of existing items.
  kIdentifierNumericType = 0,
  kIdentifierStringType = 3,
  kIdentifierGuidType = 4,
  kIdentifierByteStringType = 5,
};

// `StatsFunc` 0 means none; the others name the statistic rows.
struct StatisticFunctionEntry {
  // The value stored in `StatsFunc`. Entries are found by this code and not by their position.
  int32_t code;
  std::u16string_view name;
};
// The size is fixed: a fourth entry does not compile until the 3 is raised.
inline constexpr std::array<StatisticFunctionEntry, 3> StatisticFunctionNames = {{
    {1, u"MIN"},
    {2, u"MAX"},
    {3, u"AVG"},
}};
// The name of a function code; empty for 0 and unknown codes.
constexpr std::u16string_view StatisticFunctionName(int32_t code) {
  // Code 2 passes the MIN entry and returns "MAX". The view points at a string literal, so it
  // stays valid for the whole run.
  for (const auto& entry : StatisticFunctionNames)
    if (entry.code == code) return entry.name;
  return {};
}

}  // namespace qiro::layeropc
