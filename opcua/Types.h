#pragma once
// The OPC UA built-in types as C++ values. Strings are UTF-8; byte strings
// are kept in std::string as plain bytes. An empty String or ByteString goes
// on the wire as null.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "opcua/DateTime.h"
#include "opcua/StatusCode.h"

namespace qiro::opcua {

// Built-in type ids of the binary encoding (also the numeric data type node ids).
enum class BuiltinType : uint8_t {
  Null = 0,
  Boolean = 1,
  SByte = 2,
  Byte = 3,
  Int16 = 4,
  UInt16 = 5,
  Int32 = 6,
  UInt32 = 7,
  Int64 = 8,
  UInt64 = 9,
  Float = 10,
  Double = 11,
  String = 12,
  DateTime = 13,
  Guid = 14,
  ByteString = 15,
  XmlElement = 16,
  NodeId = 17,
  ExpandedNodeId = 18,
  StatusCode = 19,
  QualifiedName = 20,
  LocalizedText = 21,
  ExtensionObject = 22,
  DataValue = 23,
  Variant = 24,
  DiagnosticInfo = 25,
};
inline constexpr int kBuiltinTypeCount = 26;

// "Boolean", "Int32" ...; "Null" for Null, "" beyond the table.
const char* builtinTypeName(BuiltinType type);

struct ByteString {
  std::string data;
  bool operator==(const ByteString&) const = default;
  auto operator<=>(const ByteString&) const = default;
};

struct XmlElement {
  std::string xml;
  bool operator==(const XmlElement&) const = default;
};

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
  bool operator==(const Guid&) const = default;
  auto operator<=>(const Guid&) const = default;
  // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper-case hex.
  std::string toString() const;
};

struct NodeId {
  enum class IdType : uint8_t { Numeric = 0, String = 3, Guid = 4, ByteString = 5 };

  uint16_t namespaceIndex = 0;
  IdType idType = IdType::Numeric;
  uint32_t numeric = 0;
  std::string text;  // String identifier (UTF-8) or ByteString identifier (bytes)
  opcua::Guid guid;

  static NodeId makeNumeric(uint16_t ns, uint32_t id);
  static NodeId makeString(uint16_t ns, std::string id);
  static NodeId makeGuid(uint16_t ns, const opcua::Guid& id);
  static NodeId makeByteString(uint16_t ns, std::string bytes);

  bool isNull() const;
  bool operator==(const NodeId& other) const;
  // "ns=2;s=Plant/Temp", "i=84", "ns=1;g=...", "ns=1;b=<base64>".
  std::string toString() const;
};

struct ExpandedNodeId {
  NodeId nodeId;
  std::string namespaceUri;
  uint32_t serverIndex = 0;
  bool operator==(const ExpandedNodeId&) const = default;
};

struct QualifiedName {
  uint16_t namespaceIndex = 0;
  std::string name;
  bool operator==(const QualifiedName&) const = default;
};

struct LocalizedText {
  std::string locale;
  std::string text;
  bool operator==(const LocalizedText&) const = default;
};

// A structure carried as its encoded body; known bodies are decoded by the
// code that expects them.
struct ExtensionObject {
  enum class Encoding : uint8_t { None = 0, Binary = 1, Xml = 2 };
  NodeId typeId;  // the binary (or XML) encoding id
  Encoding encoding = Encoding::None;
  std::string body;
  bool operator==(const ExtensionObject&) const = default;
};

// A deep-copying owner of one value, for the recursive types.
template <class T>
class Box {
 public:
  Box() = default;
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  explicit operator bool() const { return p_ != nullptr; }
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }
  const T* get() const { return p_.get(); }
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  bool operator==(const Box& o) const { return p_ && o.p_ ? *p_ == *o.p_ : p_ == o.p_; }

 private:
  std::unique_ptr<T> p_;
};

struct DiagnosticInfo {
  bool hasSymbolicId = false;
  bool hasNamespaceUri = false;
  bool hasLocalizedText = false;
  bool hasLocale = false;
  bool hasAdditionalInfo = false;
  bool hasInnerStatusCode = false;
  int32_t symbolicId = 0;
  int32_t namespaceUri = 0;
  int32_t localizedText = 0;
  int32_t locale = 0;
  std::string additionalInfo;
  StatusCode innerStatusCode;
  Box<DiagnosticInfo> innerDiagnosticInfo;
  bool operator==(const DiagnosticInfo&) const = default;
};

struct DataValue;
class Variant;

namespace detail {
// The C++ type of each built-in type, in type-id order (Null first); scalars
// of the recursive types are boxed, their arrays are not.
#define QIRO_UA_COMMON_TYPES                                                                                    \
  bool, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t, float, double, std::string,   \
      DateTime, Guid, ByteString, XmlElement, NodeId, ExpandedNodeId, StatusCode, QualifiedName, LocalizedText, \
      ExtensionObject
template <class... T>
using ArraysOf = std::tuple<std::vector<T>...>;
template <class Scalars, class Arrays>
struct JoinStorage;
template <class... S, class... A>
struct JoinStorage<std::tuple<S...>, std::tuple<A...>> {
  using type = std::variant<std::monostate, S..., A...>;
};
using VariantStorage = typename JoinStorage<
    std::tuple<QIRO_UA_COMMON_TYPES, Box<DataValue>, Box<Variant>, DiagnosticInfo>,
    std::tuple<std::vector<bool>, std::vector<int8_t>, std::vector<uint8_t>, std::vector<int16_t>,
               std::vector<uint16_t>, std::vector<int32_t>, std::vector<uint32_t>, std::vector<int64_t>,
               std::vector<uint64_t>, std::vector<float>, std::vector<double>, std::vector<std::string>,
               std::vector<DateTime>, std::vector<Guid>, std::vector<ByteString>, std::vector<XmlElement>,
               std::vector<NodeId>, std::vector<ExpandedNodeId>, std::vector<StatusCode>, std::vector<QualifiedName>,
               std::vector<LocalizedText>, std::vector<ExtensionObject>, std::vector<DataValue>, std::vector<Variant>,
               std::vector<DiagnosticInfo>>>::type;
#undef QIRO_UA_COMMON_TYPES
}  // namespace detail

// The built-in type of a C++ type that a Variant can hold; Null for others.
template <class T>
inline constexpr BuiltinType builtinTypeOf = BuiltinType::Null;
#define QIRO_UA_MAP(T, B) \
  template <>             \
  inline constexpr BuiltinType builtinTypeOf<T> = BuiltinType::B;
QIRO_UA_MAP(bool, Boolean)
QIRO_UA_MAP(int8_t, SByte)
QIRO_UA_MAP(uint8_t, Byte)
QIRO_UA_MAP(int16_t, Int16)
QIRO_UA_MAP(uint16_t, UInt16)
QIRO_UA_MAP(int32_t, Int32)
QIRO_UA_MAP(uint32_t, UInt32)
QIRO_UA_MAP(int64_t, Int64)
QIRO_UA_MAP(uint64_t, UInt64)
QIRO_UA_MAP(float, Float)
QIRO_UA_MAP(double, Double)
QIRO_UA_MAP(std::string, String)
QIRO_UA_MAP(DateTime, DateTime)
QIRO_UA_MAP(Guid, Guid)
QIRO_UA_MAP(ByteString, ByteString)
QIRO_UA_MAP(XmlElement, XmlElement)
QIRO_UA_MAP(NodeId, NodeId)
QIRO_UA_MAP(ExpandedNodeId, ExpandedNodeId)
QIRO_UA_MAP(StatusCode, StatusCode)
QIRO_UA_MAP(QualifiedName, QualifiedName)
QIRO_UA_MAP(LocalizedText, LocalizedText)
QIRO_UA_MAP(ExtensionObject, ExtensionObject)
QIRO_UA_MAP(Box<DataValue>, DataValue)
QIRO_UA_MAP(Box<Variant>, Variant)
QIRO_UA_MAP(DiagnosticInfo, DiagnosticInfo)
#undef QIRO_UA_MAP

// Empty, a scalar of one built-in type, or an array of one built-in type
// (with optional dimensions). A scalar Variant never holds a Variant.
class Variant {
 public:
  using Storage = detail::VariantStorage;

  Variant() = default;
  template <class T, class = std::enable_if_t<builtinTypeOf<std::decay_t<T>> != BuiltinType::Null>>
  Variant(T&& scalar) : data_(std::forward<T>(scalar)) {}
  template <class T, class = std::enable_if_t<builtinTypeOf<T> != BuiltinType::Null || std::is_same_v<T, Variant> ||
                                              std::is_same_v<T, DataValue>>>
  Variant(std::vector<T> array) : data_(std::move(array)) {}
  Variant(const char* text);

  BuiltinType type() const;
  bool isEmpty() const { return data_.index() == 0; }
  bool isScalar() const { return data_.index() >= 1 && data_.index() <= kBuiltinTypeCount - 1; }
  bool isArray() const { return data_.index() >= kBuiltinTypeCount; }
  // Number of elements of an array; 0 for a scalar or an empty variant.
  size_t arrayLength() const;

  // The scalar of type T, or null when the variant holds something else.
  template <class T>
  const T* scalar() const {
    return std::get_if<T>(&data_);
  }
  template <class T>
  const std::vector<T>* array() const {
    return std::get_if<std::vector<T>>(&data_);
  }

  const Storage& storage() const { return data_; }
  Storage& storage() { return data_; }

  std::vector<uint32_t> arrayDimensions;  // only for arrays; empty = one dimension

  bool operator==(const Variant&) const = default;

 private:
  Storage data_;
};

struct DataValue {
  Variant value;
  StatusCode status;
  DateTime sourceTimestamp;
  DateTime serverTimestamp;
  uint16_t sourcePicoseconds = 0;
  uint16_t serverPicoseconds = 0;
  bool hasValue = false;
  bool hasStatus = false;
  bool hasSourceTimestamp = false;
  bool hasServerTimestamp = false;
  bool hasSourcePicoseconds = false;
  bool hasServerPicoseconds = false;
  bool operator==(const DataValue&) const = default;
};

// Defined here, where DataValue is complete.
inline Variant::Variant(const char* text) : data_(std::string(text)) {}

// Well-known node ids of namespace 0.
namespace ns0 {
inline constexpr uint32_t RootFolder = 84;
inline constexpr uint32_t ObjectsFolder = 85;
inline constexpr uint32_t HierarchicalReferences = 33;
inline constexpr uint32_t Server_ServerStatus_State = 2259;
inline constexpr uint32_t Server_ServerCapabilities_OperationLimits_MaxMonitoredItemsPerCall = 11714;
}  // namespace ns0

// Attribute ids used by the services.
enum class AttributeId : uint32_t {
  NodeId = 1,
  NodeClass = 2,
  BrowseName = 3,
  DisplayName = 4,
  Description = 5,
  Value = 13,
  DataType = 14,
  ValueRank = 15,
  AccessLevel = 17,
  UserAccessLevel = 18,
};

}  // namespace qiro::opcua
