/*
 * Converts OPC UA built-in types to and from their binary wire form, as pairs of encode and decode
 * overloads over a Writer that appends and a Reader that consumes. Each decoder must read fields
 * in exactly the order its encoder wrote them, since nothing on the wire names a field; optional
 * ones are announced by a leading mask or flag byte. Decoders report bad input through the
 * Reader's failure state rather than a return value, so results count only while ok() holds.
 * Variant, DataValue and DiagnosticInfo can nest, and their decoders bracket the recursion with
 * enter() and leave().
 */
#include "opcua/internal/Binary.h"

namespace qiro::opcua::binary {
namespace {

// Values of the low six bits of a NodeId's first byte, which select its form. The two constants
// with the top bits are flags that only an ExpandedNodeId may carry.
constexpr uint8_t kNodeIdTwoByte = 0x00;
constexpr uint8_t kNodeIdFourByte = 0x01;
constexpr uint8_t kNodeIdNumeric = 0x02;
constexpr uint8_t kNodeIdString = 0x03;
constexpr uint8_t kNodeIdGuid = 0x04;
constexpr uint8_t kNodeIdByteString = 0x05;
constexpr uint8_t kExpandedServerIndex = 0x40;
constexpr uint8_t kExpandedNamespaceUri = 0x80;

constexpr uint8_t kVariantArray = 0x80;
constexpr uint8_t kVariantDimensions = 0x40;
constexpr uint8_t kVariantTypeMask = 0x3F;

// Writes a NodeId with extra flag bits in its encoding byte (ExpandedNodeId).
void encodeNodeId(Writer& w, const NodeId& id, uint8_t flags) {
  // Numeric ids take the shortest form that holds them: namespace 0 with id 255 needs two bytes,
  // id 256 moves to the four-byte form, and id 65536 or namespace 256 needs the full seven bytes.
  switch (id.idType) {
    case NodeId::IdType::Numeric:
      if (id.namespaceIndex == 0 && id.numeric <= 0xFF) {
        w.u8(kNodeIdTwoByte | flags);
        w.u8(static_cast<uint8_t>(id.numeric));
      } else if (id.namespaceIndex <= 0xFF && id.numeric <= 0xFFFF) {
        w.u8(kNodeIdFourByte | flags);
        w.u8(static_cast<uint8_t>(id.namespaceIndex));
        w.u16(static_cast<uint16_t>(id.numeric));
      } else {
        w.u8(kNodeIdNumeric | flags);
        w.u16(id.namespaceIndex);
        w.u32(id.numeric);
      }
      return;
    case NodeId::IdType::String:
      w.u8(kNodeIdString | flags);
      w.u16(id.namespaceIndex);
      encode(w, id.text);
      return;
    case NodeId::IdType::Guid:
      w.u8(kNodeIdGuid | flags);
      w.u16(id.namespaceIndex);
      encode(w, id.guid);
      return;
    case NodeId::IdType::ByteString:
      w.u8(kNodeIdByteString | flags);
      w.u16(id.namespaceIndex);
      encode(w, id.text);
      return;
  }
}

// Reads a NodeId; returns the flag bits of its encoding byte.
uint8_t decodeNodeId(Reader& r, NodeId& id) {
  // The numeric forms below do not set idType, so they rely on this reset when the caller reuses
  // an id.
  id = NodeId{};
  const uint8_t b = r.u8();
  switch (b & 0x3F) {
    case kNodeIdTwoByte: id.numeric = r.u8(); break;
    case kNodeIdFourByte:
      id.namespaceIndex = r.u8();
      id.numeric = r.u16();
      break;
    case kNodeIdNumeric:
      id.namespaceIndex = r.u16();
      id.numeric = r.u32();
      break;
    case kNodeIdString:
      id.idType = NodeId::IdType::String;
      id.namespaceIndex = r.u16();
      decode(r, id.text);
      break;
    case kNodeIdGuid:
      id.idType = NodeId::IdType::Guid;
      id.namespaceIndex = r.u16();
      decode(r, id.guid);
      break;
    case kNodeIdByteString:
      id.idType = NodeId::IdType::ByteString;
      id.namespaceIndex = r.u16();
      decode(r, id.text);
      break;
    // Returning no flags keeps the ExpandedNodeId decoder from reading optional fields after an
    // unknown form.
    default: r.fail(); return 0;
  }
  return b & 0xC0;
}

template <class T>
inline constexpr bool IsVector = false;
template <class T>
inline constexpr bool IsVector<std::vector<T>> = true;

// The cast gives overload resolution a plain T even where a vector hands out a proxy for its
// element.
template <class T>
void encodeElements(Writer& w, const std::vector<T>& v) {
  for (const auto& e : v) encode(w, static_cast<const T&>(e));
}

// Decodes a scalar or an array of built-in type `Index` into the variant storage.
template <size_t Index>
void decodeVariantBody(Reader& r, Variant::Storage& s, bool isArray) {
  if (isArray) {
    // Array alternatives follow the 26 scalar slots (0 is empty), so with Index 6 the array sits
    // at 6 + 26 - 1 = 31.
    auto& v = s.emplace<Index + kBuiltinTypeCount - 1>();
    decode(r, v);
  } else {
    decode(r, s.emplace<Index>());
  }
}

// Turns the run-time type into a compile-time index by comparing it with each I + 1. At most one
// comparison matches; a type outside the range leaves the storage untouched.
template <size_t... I>
void decodeVariantByType(Reader& r, Variant::Storage& s, size_t type, bool isArray, std::index_sequence<I...>) {
  // Type ids 1..25 map to storage indices 1..25 (scalars); arrays follow them.
  ((type == I + 1 ? decodeVariantBody<I + 1>(r, s, isArray) : void()), ...);
}

}  // namespace

// Overwrites four bytes that must already have been written at offset; the range is not checked
// here.
void Writer::patchU32(size_t offset, uint32_t v) { std::memcpy(out_.data() + offset, &v, 4); }

// Reads a length prefix and bounds it before the caller allocates. Zero stands for null, empty and
// failure alike, so callers that care must ask ok().
uint32_t Reader::length(uint32_t max, size_t minElementSize) {
  const int32_t n = static_cast<int32_t>(u32());
  if (!ok() || n <= 0) return 0;  // -1 is null; other negative lengths read as empty
  const uint32_t len = static_cast<uint32_t>(n);
  // Dividing the remaining bytes avoids an overflowing multiplication: with 100 bytes left and
  // elements of at least 4, a count of 26 fails because only 25 can fit. A minimum size of 0
  // counts as 1.
  if (len > max || len > remaining() / (minElementSize ? minElementSize : 1)) {
    fail();
    return 0;
  }
  return len;
}

void encode(Writer& w, const std::string& v) {
  // Empty strings go out as null (length -1), so the two cannot be told apart after a round trip.
  if (v.empty()) {
    w.u32(0xFFFFFFFFu);
    return;
  }
  w.u32(static_cast<uint32_t>(v.size()));
  w.bytes(v.data(), v.size());
}

void decode(Reader& r, std::string& v) {
  const uint32_t n = r.length(r.limits().maxStringLength, 1);
  if (!r.ok()) {
    v.clear();
    return;
  }
  // length() has already checked that n bytes remain, so this range lies inside the input.
  v.assign(reinterpret_cast<const char*>(r.position()), n);
  r.skip(n);
}

void encode(Writer& w, const Guid& v) {
  w.u32(v.data1);
  w.u16(v.data2);
  w.u16(v.data3);
  w.bytes(v.data4.data(), v.data4.size());
}

void decode(Reader& r, Guid& v) {
  v.data1 = r.u32();
  v.data2 = r.u16();
  v.data3 = r.u16();
  r.take(v.data4.data(), v.data4.size());
}

void encode(Writer& w, const NodeId& v) { encodeNodeId(w, v, 0); }

void decode(Reader& r, NodeId& v) {
  if (decodeNodeId(r, v) != 0) r.fail();  // expanded flags are not allowed here
}

void encode(Writer& w, const ExpandedNodeId& v) {
  // The flags share the id's first byte, so they must be known before the id is written. Numeric
  // id 5 in namespace 0 with server index 1 becomes 0x40, 5, then the 32-bit index.
  uint8_t flags = 0;
  if (!v.namespaceUri.empty()) flags |= kExpandedNamespaceUri;
  if (v.serverIndex != 0) flags |= kExpandedServerIndex;
  encodeNodeId(w, v.nodeId, flags);
  if (flags & kExpandedNamespaceUri) encode(w, v.namespaceUri);
  if (flags & kExpandedServerIndex) w.u32(v.serverIndex);
}

void decode(Reader& r, ExpandedNodeId& v) {
  const uint8_t flags = decodeNodeId(r, v.nodeId);
  v.namespaceUri.clear();
  v.serverIndex = 0;
  if (flags & kExpandedNamespaceUri) decode(r, v.namespaceUri);
  if (flags & kExpandedServerIndex) v.serverIndex = r.u32();
}

void encode(Writer& w, const QualifiedName& v) {
  w.u16(v.namespaceIndex);
  encode(w, v.name);
}

void decode(Reader& r, QualifiedName& v) {
  v.namespaceIndex = r.u16();
  decode(r, v.name);
}

void encode(Writer& w, const LocalizedText& v) {
  // Empty parts are left out and read back as empty; text without a locale gives mask 0x02 and one
  // string.
  const uint8_t mask = (v.locale.empty() ? 0 : 0x01) | (v.text.empty() ? 0 : 0x02);
  w.u8(mask);
  if (mask & 0x01) encode(w, v.locale);
  if (mask & 0x02) encode(w, v.text);
}

void decode(Reader& r, LocalizedText& v) {
  const uint8_t mask = r.u8();
  v.locale.clear();
  v.text.clear();
  if (mask & 0x01) decode(r, v.locale);
  if (mask & 0x02) decode(r, v.text);
}

void encode(Writer& w, const ExtensionObject& v) {
  encode(w, v.typeId);
  w.u8(static_cast<uint8_t>(v.encoding));
  // The string overload is not used for the body because it would turn an empty one into null.
  if (v.encoding != ExtensionObject::Encoding::None) {
    // A present body is written even when empty, so it reads back as present.
    w.u32(static_cast<uint32_t>(v.body.size()));
    w.bytes(v.body.data(), v.body.size());
  }
}

void decode(Reader& r, ExtensionObject& v) {
  decode(r, v.typeId);
  const uint8_t enc = r.u8();
  v.body.clear();
  // Checked before the cast so that encoding only takes the values 0 to 2; on failure it keeps its
  // former value.
  if (enc > 2) {
    r.fail();
    return;
  }
  v.encoding = static_cast<ExtensionObject::Encoding>(enc);
  if (v.encoding != ExtensionObject::Encoding::None) decode(r, v.body);
}

void encode(Writer& w, const DataValue& v) {
  uint8_t mask = 0;
  if (v.hasValue) mask |= 0x01;
  if (v.hasStatus) mask |= 0x02;
  if (v.hasSourceTimestamp) mask |= 0x04;
  if (v.hasServerTimestamp) mask |= 0x08;
  if (v.hasSourcePicoseconds) mask |= 0x10;
  if (v.hasServerPicoseconds) mask |= 0x20;
  // Field order differs from bit order: source picoseconds (0x10) directly follow the source
  // timestamp (0x04), ahead of the server timestamp (0x08). The decoder repeats this order.
  w.u8(mask);
  if (v.hasValue) encode(w, v.value);
  if (v.hasStatus) encode(w, v.status);
  if (v.hasSourceTimestamp) encode(w, v.sourceTimestamp);
  if (v.hasSourcePicoseconds) w.u16(v.sourcePicoseconds);
  if (v.hasServerTimestamp) encode(w, v.serverTimestamp);
  if (v.hasServerPicoseconds) w.u16(v.serverPicoseconds);
}

void decode(Reader& r, DataValue& v) {
  // A refused enter() returns without leave() and leaves v unchanged; once it succeeds, the end of
  // the function must be reached to balance it.
  if (!r.enter()) return;
  v = DataValue{};
  const uint8_t mask = r.u8();
  v.hasValue = mask & 0x01;
  v.hasStatus = mask & 0x02;
  v.hasSourceTimestamp = mask & 0x04;
  v.hasServerTimestamp = mask & 0x08;
  v.hasSourcePicoseconds = mask & 0x10;
  v.hasServerPicoseconds = mask & 0x20;
  if (v.hasValue) decode(r, v.value);
  if (v.hasStatus) decode(r, v.status);
  if (v.hasSourceTimestamp) decode(r, v.sourceTimestamp);
  if (v.hasSourcePicoseconds) v.sourcePicoseconds = r.u16();
  if (v.hasServerTimestamp) decode(r, v.serverTimestamp);
  if (v.hasServerPicoseconds) v.serverPicoseconds = r.u16();
  r.leave();
}

void encode(Writer& w, const Variant& v) {
  const auto& s = v.storage();
  if (v.isEmpty()) {
    w.u8(0);
    return;
  }
  const uint8_t type = static_cast<uint8_t>(v.type());
  if (v.isScalar()) {
    w.u8(type);
    std::visit(
        [&w](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (!std::is_same_v<T, std::monostate>) encode(w, x);
        },
        s);
    return;
  }
  const bool dims = !v.arrayDimensions.empty();
  // An array of type 6 with dimensions starts with 6 | 0x80 | 0x40 = 0xC6.
  w.u8(type | kVariantArray | (dims ? kVariantDimensions : 0));
  std::visit(
      [&w](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (!std::is_same_v<T, std::monostate>) {
          // The visitor is compiled for the scalar alternatives too, which have no size(); this
          // test drops the body for them.
          if constexpr (IsVector<T>) {
            w.u32(static_cast<uint32_t>(x.size()));  // an empty array stays an array
            encodeElements(w, x);
          }
        }
      },
      s);
  // Dimensions follow the elements: a 2 by 3 matrix writes its six elements, then the count 2,
  // then 2 and 3.
  if (dims) {
    w.u32(static_cast<uint32_t>(v.arrayDimensions.size()));
    for (uint32_t d : v.arrayDimensions) w.u32(d);
  }
}

void decode(Reader& r, Variant& v) {
  if (!r.enter()) return;
  v = Variant{};
  const uint8_t b = r.u8();
  const uint8_t type = b & kVariantTypeMask;
  const bool isArray = b & kVariantArray;
  // Rejects type ids past the table, flags on an empty variant (0x80), a scalar Variant inside a
  // Variant, and dimensions without an array (0x46).
  if (type >= kBuiltinTypeCount || (type == 0 && b != 0) ||
      (!isArray && (type == static_cast<uint8_t>(BuiltinType::Variant) || (b & kVariantDimensions)))) {
    r.fail();
    r.leave();
    return;
  }
  if (type != 0) {
    decodeVariantByType(r, v.storage(), type, isArray, std::make_index_sequence<kBuiltinTypeCount - 1>{});
    if (isArray && (b & kVariantDimensions)) {
      // The minimum of 4 bytes per dimension ties the resize to the input really present; a failed
      // length gives 0 and an empty list.
      const uint32_t n = r.length(r.limits().maxArrayLength, 4);
      v.arrayDimensions.resize(n);
      for (uint32_t i = 0; i < n; ++i) v.arrayDimensions[i] = r.u32();
    }
  }
  // A failure midway discards the partial value, so callers get an empty variant instead of half
  // an array.
  if (!r.ok()) v = Variant{};
  r.leave();
}

void encode(Writer& w, const DiagnosticInfo& v) {
  uint8_t mask = 0;
  if (v.hasSymbolicId) mask |= 0x01;
  if (v.hasNamespaceUri) mask |= 0x02;
  if (v.hasLocalizedText) mask |= 0x04;
  if (v.hasLocale) mask |= 0x08;
  if (v.hasAdditionalInfo) mask |= 0x10;
  if (v.hasInnerStatusCode) mask |= 0x20;
  if (v.innerDiagnosticInfo) mask |= 0x40;
  w.u8(mask);
  if (mask & 0x01) encode(w, v.symbolicId);
  if (mask & 0x02) encode(w, v.namespaceUri);
  // The locale (0x08) goes before the localized text (0x04), against bit order; the decoder must
  // match.
  if (mask & 0x08) encode(w, v.locale);
  if (mask & 0x04) encode(w, v.localizedText);
  if (mask & 0x10) encode(w, v.additionalInfo);
  if (mask & 0x20) encode(w, v.innerStatusCode);
  if (mask & 0x40) encode(w, *v.innerDiagnosticInfo);
}

void decode(Reader& r, DiagnosticInfo& v) {
  if (!r.enter()) return;
  v = DiagnosticInfo{};
  const uint8_t mask = r.u8();
  v.hasSymbolicId = mask & 0x01;
  v.hasNamespaceUri = mask & 0x02;
  v.hasLocalizedText = mask & 0x04;
  v.hasLocale = mask & 0x08;
  v.hasAdditionalInfo = mask & 0x10;
  v.hasInnerStatusCode = mask & 0x20;
  if (mask & 0x01) decode(r, v.symbolicId);
  if (mask & 0x02) decode(r, v.namespaceUri);
  if (mask & 0x08) decode(r, v.locale);
  if (mask & 0x04) decode(r, v.localizedText);
  if (mask & 0x10) decode(r, v.additionalInfo);
  if (mask & 0x20) decode(r, v.innerStatusCode);
  // Recurses once per inner level, each with its own enter() held until the levels below it
  // return.
  if (mask & 0x40) decode(r, v.innerDiagnosticInfo.emplace());
  r.leave();
}

// An unset Box is written as a default value and the decoders below fill the Box, so unset comes
// back as set.
void encode(Writer& w, const Box<DataValue>& v) { encode(w, v ? *v : DataValue{}); }
void encode(Writer& w, const Box<Variant>& v) { encode(w, v ? *v : Variant{}); }
void decode(Reader& r, Box<DataValue>& v) { decode(r, v.emplace()); }
void decode(Reader& r, Box<Variant>& v) { decode(r, v.emplace()); }

}  // namespace qiro::opcua::binary
