#pragma once
// OPC UA binary encoding (little-endian) of the built-in types, arrays,
// enumerations and structures.
//
// A structure lists its fields once with QIRO_UA_FIELDS(...) (opcua/Fields.h);
// encode() and decode() walk them in order. Decoding never trusts its input: every length
// is checked against the bytes left and against the limits, nesting is
// bounded, and the first error makes the reader fail for good (all later
// reads give zero values), so callers check ok() once at the end.

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "opcua/Fields.h"
#include "opcua/Limits.h"
#include "opcua/Types.h"

namespace qiro::opcua::binary {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void bytes(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { fixed(v); }
  void u32(uint32_t v) { fixed(v); }
  void u64(uint64_t v) { fixed(v); }
  std::string& buffer() { return out_; }
  size_t size() const { return out_.size(); }
  // Overwrites 4 bytes at `offset` (message sizes filled in afterwards).
  void patchU32(size_t offset, uint32_t v);

 private:
  template <class T>
  void fixed(T v) {
    static_assert(std::endian::native == std::endian::little, "little-endian hosts only");
    bytes(&v, sizeof v);
  }
  std::string& out_;
};

class Reader {
 public:
  Reader(const void* data, size_t size, const DecodeLimits& limits = {})
      : p_(static_cast<const uint8_t*>(data)), end_(p_ + size), limits_(limits) {}
  explicit Reader(std::string_view s, const DecodeLimits& limits = {}) : Reader(s.data(), s.size(), limits) {}

  bool ok() const { return !failed_; }
  void fail() {
    failed_ = true;
    p_ = end_;
  }
  size_t remaining() const { return static_cast<size_t>(end_ - p_); }
  const uint8_t* position() const { return p_; }
  const DecodeLimits& limits() const { return limits_; }

  bool take(void* out, size_t n) {
    if (n > remaining()) {
      fail();
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, p_, n);
    p_ += n;
    return true;
  }
  bool skip(size_t n) {
    if (n > remaining()) {
      fail();
      return false;
    }
    p_ += n;
    return true;
  }
  template <class T>
  T fixed() {
    T v{};
    take(&v, sizeof v);
    return v;
  }
  uint8_t u8() { return fixed<uint8_t>(); }
  uint16_t u16() { return fixed<uint16_t>(); }
  uint32_t u32() { return fixed<uint32_t>(); }
  uint64_t u64() { return fixed<uint64_t>(); }

  // A length prefix (Int32; -1 = null); fails beyond `max` or the bytes left
  // divided by the smallest element size.
  uint32_t length(uint32_t max, size_t minElementSize);

  // Nesting guard for recursive types.
  bool enter() {
    if (++depth_ > limits_.maxDepth) {
      fail();
      return false;
    }
    return true;
  }
  void leave() { --depth_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  DecodeLimits limits_;
  uint32_t depth_ = 0;
  bool failed_ = false;
};

template <class T>
concept Structure = requires(T& t) {
  t.visitFields([](auto&...) {});
};

// --- built-in types ---------------------------------------------------------

inline void encode(Writer& w, bool v) { w.u8(v ? 1 : 0); }
inline void encode(Writer& w, int8_t v) { w.u8(static_cast<uint8_t>(v)); }
inline void encode(Writer& w, uint8_t v) { w.u8(v); }
inline void encode(Writer& w, int16_t v) { w.u16(static_cast<uint16_t>(v)); }
inline void encode(Writer& w, uint16_t v) { w.u16(v); }
inline void encode(Writer& w, int32_t v) { w.u32(static_cast<uint32_t>(v)); }
inline void encode(Writer& w, uint32_t v) { w.u32(v); }
inline void encode(Writer& w, int64_t v) { w.u64(static_cast<uint64_t>(v)); }
inline void encode(Writer& w, uint64_t v) { w.u64(v); }
inline void encode(Writer& w, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  w.u32(u);
}
inline void encode(Writer& w, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  w.u64(u);
}
inline void encode(Writer& w, StatusCode v) { w.u32(v.code); }
inline void encode(Writer& w, DateTime v) { w.u64(static_cast<uint64_t>(v.ticks)); }
void encode(Writer& w, const std::string& v);
inline void encode(Writer& w, const ByteString& v) { encode(w, v.data); }
inline void encode(Writer& w, const XmlElement& v) { encode(w, v.xml); }
void encode(Writer& w, const Guid& v);
void encode(Writer& w, const NodeId& v);
void encode(Writer& w, const ExpandedNodeId& v);
void encode(Writer& w, const QualifiedName& v);
void encode(Writer& w, const LocalizedText& v);
void encode(Writer& w, const ExtensionObject& v);
void encode(Writer& w, const DataValue& v);
void encode(Writer& w, const Variant& v);
void encode(Writer& w, const DiagnosticInfo& v);
void encode(Writer& w, const Box<DataValue>& v);
void encode(Writer& w, const Box<Variant>& v);

inline void decode(Reader& r, bool& v) { v = r.u8() != 0; }
inline void decode(Reader& r, int8_t& v) { v = static_cast<int8_t>(r.u8()); }
inline void decode(Reader& r, uint8_t& v) { v = r.u8(); }
inline void decode(Reader& r, int16_t& v) { v = static_cast<int16_t>(r.u16()); }
inline void decode(Reader& r, uint16_t& v) { v = r.u16(); }
inline void decode(Reader& r, int32_t& v) { v = static_cast<int32_t>(r.u32()); }
inline void decode(Reader& r, uint32_t& v) { v = r.u32(); }
inline void decode(Reader& r, int64_t& v) { v = static_cast<int64_t>(r.u64()); }
inline void decode(Reader& r, uint64_t& v) { v = r.u64(); }
inline void decode(Reader& r, float& v) {
  uint32_t u = r.u32();
  std::memcpy(&v, &u, 4);
}
inline void decode(Reader& r, double& v) {
  uint64_t u = r.u64();
  std::memcpy(&v, &u, 8);
}
inline void decode(Reader& r, StatusCode& v) { v.code = r.u32(); }
inline void decode(Reader& r, DateTime& v) { v.ticks = static_cast<int64_t>(r.u64()); }
void decode(Reader& r, std::string& v);
inline void decode(Reader& r, ByteString& v) { decode(r, v.data); }
inline void decode(Reader& r, XmlElement& v) { decode(r, v.xml); }
void decode(Reader& r, Guid& v);
void decode(Reader& r, NodeId& v);
void decode(Reader& r, ExpandedNodeId& v);
void decode(Reader& r, QualifiedName& v);
void decode(Reader& r, LocalizedText& v);
void decode(Reader& r, ExtensionObject& v);
void decode(Reader& r, DataValue& v);
void decode(Reader& r, Variant& v);
void decode(Reader& r, DiagnosticInfo& v);
void decode(Reader& r, Box<DataValue>& v);
void decode(Reader& r, Box<Variant>& v);

// --- enumerations (Int32 on the wire) -----------------------------------------

template <class E>
requires std::is_enum_v<E>
void encode(Writer& w, E v) { w.u32(static_cast<uint32_t>(static_cast<int32_t>(v))); }
template <class E>
requires std::is_enum_v<E>
void decode(Reader& r, E& v) { v = static_cast<E>(static_cast<int32_t>(r.u32())); }

// --- structures -------------------------------------------------------------

template <Structure T>
void encode(Writer& w, const T& v);
template <Structure T>
void decode(Reader& r, T& v);

// --- arrays (Int32 length, -1 = null; an empty array goes as null) ------------

template <class T>
void encode(Writer& w, const std::vector<T>& v) {
  if (v.empty()) {
    w.u32(0xFFFFFFFFu);
    return;
  }
  w.u32(static_cast<uint32_t>(v.size()));
  for (const auto& e : v) encode(w, static_cast<const T&>(e));
}

template <class T>
void decode(Reader& r, std::vector<T>& v) {
  v.clear();
  // Every element takes at least one byte, so the count is bounded by the input.
  const uint32_t n = r.length(r.limits().maxArrayLength, 1);
  if (!r.ok()) return;
  v.resize(n);
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    if constexpr (std::is_same_v<T, bool>) {
      bool b = false;
      decode(r, b);
      v[i] = b;
    } else {
      decode(r, v[i]);
    }
  }
  if (!r.ok()) v.clear();
}

template <Structure T>
void encode(Writer& w, const T& v) {
  v.visitFields([&w](const auto&... f) { (encode(w, f), ...); });
}
template <Structure T>
void decode(Reader& r, T& v) {
  v.visitFields([&r](auto&... f) { (decode(r, f), ...); });
}

// --- whole values -------------------------------------------------------------

template <class T>
std::string encodeToString(const T& v) {
  std::string out;
  Writer w(out);
  encode(w, v);
  return out;
}

// Decodes all of `bytes` into `v`; false when malformed or bytes are left over.
template <class T>
bool decodeAll(std::string_view bytes, T& v, const DecodeLimits& limits = {}) {
  Reader r(bytes, limits);
  decode(r, v);
  return r.ok() && r.remaining() == 0;
}

// An ExtensionObject holding `v` binary-encoded under `encodingId` (namespace 0).
template <class T>
ExtensionObject makeExtensionObject(uint32_t encodingId, const T& v) {
  ExtensionObject eo;
  eo.typeId = NodeId::makeNumeric(0, encodingId);
  eo.encoding = ExtensionObject::Encoding::Binary;
  eo.body = encodeToString(v);
  return eo;
}

// Decodes the body of `eo` when it is binary-encoded under `encodingId`.
template <class T>
bool decodeExtensionObject(const ExtensionObject& eo, uint32_t encodingId, T& v, const DecodeLimits& limits = {}) {
  if (eo.encoding != ExtensionObject::Encoding::Binary || eo.typeId.namespaceIndex != 0 ||
      eo.typeId.idType != NodeId::IdType::Numeric || eo.typeId.numeric != encodingId)
    return false;
  Reader r(eo.body, limits);
  decode(r, v);
  return r.ok();
}

}  // namespace qiro::opcua::binary
