/*
 * Implements the helpers of the basic value types: type names, text forms, and the building and
 * comparing of node IDs. In a NodeId, idType tells which of numeric, text or guid holds the
 * identifier, and strings and byte strings share text. The null test, the comparison and toString
 * all branch on that tag, so a new kind of identifier must be added to each. Variant derives its
 * type and array length from the alternative it currently holds.
 */
#include "opcua/Types.h"

#include <mbedtls/base64.h>

#include <cstdio>

namespace qiro::opcua {

const char* builtinTypeName(BuiltinType type) {
  static const char* const names[kBuiltinTypeCount] = {
      "Null",          "Boolean",         "SByte",      "Byte",    "Int16",          "UInt16",     "Int32",
      "UInt32",        "Int64",           "UInt64",     "Float",   "Double",         "String",     "DateTime",
      "Guid",          "ByteString",      "XmlElement", "NodeId",  "ExpandedNodeId", "StatusCode", "QualifiedName",
      "LocalizedText", "ExtensionObject", "DataValue",  "Variant", "DiagnosticInfo"};
  const auto i = static_cast<size_t>(type);
  // The names are found by position, so they must stay in the order of the enum values.
  return i < kBuiltinTypeCount ? names[i] : "";
}

std::string Guid::toString() const {
  // The text takes 36 characters and a NUL, so it fits.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3, data4[0],
                data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return buf;
}

// idType is not set here: this relies on a new NodeId being numeric.
NodeId NodeId::makeNumeric(uint16_t ns, uint32_t id) {
  NodeId n;
  n.namespaceIndex = ns;
  n.numeric = id;
  return n;
}

NodeId NodeId::makeString(uint16_t ns, std::string id) {
  NodeId n;
  n.namespaceIndex = ns;
  n.idType = IdType::String;
  n.text = std::move(id);
  return n;
}

NodeId NodeId::makeGuid(uint16_t ns, const opcua::Guid& id) {
  NodeId n;
  n.namespaceIndex = ns;
  n.idType = IdType::Guid;
  n.guid = id;
  return n;
}

NodeId NodeId::makeByteString(uint16_t ns, std::string bytes) {
  NodeId n;
  n.namespaceIndex = ns;
  n.idType = IdType::ByteString;
  n.text = std::move(bytes);
  return n;
}

bool NodeId::isNull() const {
  // Outside namespace 0 an identifier is not null, even if it is 0 or empty.
  if (namespaceIndex != 0) return false;
  switch (idType) {
    case IdType::Numeric: return numeric == 0;
    case IdType::String:
    case IdType::ByteString: return text.empty();
    case IdType::Guid: return guid == opcua::Guid{};
  }
  return false;
}

bool NodeId::operator==(const NodeId& o) const {
  // Comparing the kind first keeps a string and a byte string with the same content apart.
  if (namespaceIndex != o.namespaceIndex || idType != o.idType) return false;
  switch (idType) {
    case IdType::Numeric: return numeric == o.numeric;
    case IdType::String:
    case IdType::ByteString: return text == o.text;
    case IdType::Guid: return guid == o.guid;
  }
  return false;
}

namespace {
std::string base64(const std::string& in) {
  size_t needed = 0;
  // Called without a buffer, mbedtls fails but reports the size it needs, so the return value is
  // ignored. Three input bytes need 5: four characters and the NUL, which the resize below cuts
  // off again.
  mbedtls_base64_encode(nullptr, 0, &needed, reinterpret_cast<const unsigned char*>(in.data()), in.size());
  std::string out(needed, '\0');  // with room for the terminating NUL
  size_t written = 0;
  if (mbedtls_base64_encode(reinterpret_cast<unsigned char*>(out.data()), out.size(), &written,
                            reinterpret_cast<const unsigned char*>(in.data()), in.size()) != 0)
    return {};
  out.resize(written);
  return out;
}
}  // namespace

std::string NodeId::toString() const {
  // Namespace 0 is left out: number 85 gives i=85 there and ns=2;i=85 in namespace 2.
  std::string s = namespaceIndex ? "ns=" + std::to_string(namespaceIndex) + ";" : std::string();
  switch (idType) {
    case IdType::Numeric: return s + "i=" + std::to_string(numeric);
    case IdType::String: return s + "s=" + text;
    case IdType::Guid: return s + "g=" + guid.toString();
    case IdType::ByteString: return s + "b=" + base64(text);
  }
  return s;
}

BuiltinType Variant::type() const {
  const size_t i = data_.index();
  if (i == 0) return BuiltinType::Null;
  // The alternatives are null, then the 25 scalar types, then the arrays in the same order. With
  // 26 type names, index 6 is a single Int32 and index 31 is an array of them, since 31 - 25 = 6.
  return static_cast<BuiltinType>(i < kBuiltinTypeCount ? i : i - (kBuiltinTypeCount - 1));
}

size_t Variant::arrayLength() const {
  // Without this check a single String would report its character count, as it has a size too.
  if (!isArray()) return 0;
  return std::visit(
      [](const auto& x) -> size_t {
        // The test runs at compile time for each alternative, so types without size() still
        // compile and give 0.
        if constexpr (requires {
                        x.size();
                        typename std::decay_t<decltype(x)>::allocator_type;
                      })
          return x.size();
        else
          return 0;
      },
      data_);
}

}  // namespace qiro::opcua
