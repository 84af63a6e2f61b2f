// Binary encoding: golden bytes, round trips, and rejection of malformed input.

#include <gtest/gtest.h>

#include <string>

#include "opcua/Messages.h"
#include "opcua/internal/Binary.h"

namespace qiro::opcua {
namespace {

using binary::decodeAll;
using binary::encodeToString;

// Bytes are read as unsigned char because a plain char of 0x80 or above may be negative, and the
// shift would then index outside digits. The space goes in before each byte but the first, so the
// result has no trailing space and compares equal to the golden strings.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reads two hex digits at a time and skips single spaces, so "06 F9" gives the bytes 0x06 and
// 0xF9. Empty text gives an empty string. Digits must come in pairs, and std::stoi throws on a
// pair that starts with a non-hex character.
std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

// The fields have distinct bytes so that a wrong byte order shows. The first three are written
// little-endian (C496578A becomes 8A 57 96 C4), while the last eight bytes keep their order.
const Guid kGuid{0xC496578A, 0x0DFE, 0x4B8F, {0x87, 0x0A, 0x74, 0x52, 0x38, 0xC6, 0xAE, 0xAE}};

struct GoldenCase {
  const char* name;
  Variant value;  // encoded as a Variant, so every built-in type fits one table
  const char* bytes;
};

TEST(Encoding, BuiltinTypesMatchGoldenBytes) {
  // Only value and status are flagged, so the mask byte in the golden row is 03, followed by the
  // Variant 06 05 00 00 00 and the status code.
  DataValue dv;
  dv.hasValue = true;
  dv.value = int32_t{5};
  dv.hasStatus = true;
  dv.status = status::BadNodeIdUnknown;
  // The outer mask is 51: 01 for the symbolic id, 10 for the additional info and 40 for a nested
  // DiagnosticInfo. The nested one has the mask 20, for its status code alone.
  DiagnosticInfo diag;
  diag.hasSymbolicId = true;
  diag.symbolicId = 2;
  diag.hasAdditionalInfo = true;
  diag.additionalInfo = "x";
  // emplace() creates the inner object and returns a reference to it, so this line has to run
  // before the next one dereferences innerDiagnosticInfo.
  diag.innerDiagnosticInfo.emplace().hasInnerStatusCode = true;
  diag.innerDiagnosticInfo->innerStatusCode = status::BadTimeout;
  ExtensionObject eo;
  eo.typeId = NodeId::makeNumeric(0, 811);
  eo.encoding = ExtensionObject::Encoding::Binary;
  eo.body = "\x01\x02";
  // Four elements viewed as 2 x 2. The leading byte C6 is 80 for an array, 40 for dimensions and
  // 06 for Int32. The dimensions follow the elements as an array with its own length.
  Variant dims(std::vector<int32_t>{1, 2, 3, 4});
  dims.arrayDimensions = {2, 2};

  // Each row starts with the Variant type byte, and multi-byte numbers are little-endian. Numeric
  // NodeIds take the shortest form that fits: 84 in namespace 0 needs one byte, 1001 in namespace
  // 1 needs two, and 70000 exceeds 65535 and needs four. ExpandedNodeId adds 80 for the URI and 40
  // for the server index to that form byte, giving C0. An empty string is written as length -1,
  // with no bytes after it.
  const GoldenCase cases[] = {
      {"Boolean", true, "01 01"},
      {"SByte", int8_t{-2}, "02 FE"},
      {"Byte", uint8_t{200}, "03 C8"},
      {"Int16", int16_t{-2}, "04 FE FF"},
      {"UInt16", uint16_t{54321}, "05 31 D4"},
      {"Int32", int32_t{-7}, "06 F9 FF FF FF"},
      {"UInt32", uint32_t{4000000000u}, "07 00 28 6B EE"},
      {"Int64", int64_t{-2}, "08 FE FF FF FF FF FF FF FF"},
      {"UInt64", uint64_t{4294967298ull}, "09 02 00 00 00 01 00 00 00"},
      {"Float", 1.5f, "0A 00 00 C0 3F"},
      {"Double", 3.25, "0B 00 00 00 00 00 00 0A 40"},
      {"String", std::string("Hot\xE6\xB0\xB4"), "0C 06 00 00 00 48 6F 74 E6 B0 B4"},
      {"EmptyString", std::string(), "0C FF FF FF FF"},
      {"DateTime", DateTime{0x01D9000000000001}, "0D 01 00 00 00 00 00 D9 01"},
      {"Guid", kGuid, "0E 8A 57 96 C4 FE 0D 8F 4B 87 0A 74 52 38 C6 AE AE"},
      {"ByteString", ByteString{std::string("\x00\xFF", 2)}, "0F 02 00 00 00 00 FF"},
      {"XmlElement", XmlElement{"<a/>"}, "10 04 00 00 00 3C 61 2F 3E"},
      {"NodeIdTwoByte", NodeId::makeNumeric(0, 84), "11 00 54"},
      {"NodeIdFourByte", NodeId::makeNumeric(1, 1001), "11 01 01 E9 03"},
      {"NodeIdNumeric", NodeId::makeNumeric(2, 70000), "11 02 02 00 70 11 01 00"},
      {"NodeIdString", NodeId::makeString(1, "Hot\xE6\xB0\xB4"), "11 03 01 00 06 00 00 00 48 6F 74 E6 B0 B4"},
      {"NodeIdGuid", NodeId::makeGuid(3, kGuid), "11 04 03 00 8A 57 96 C4 FE 0D 8F 4B 87 0A 74 52 38 C6 AE AE"},
      {"NodeIdBytes", NodeId::makeByteString(1, "ab"), "11 05 01 00 02 00 00 00 61 62"},
      {"ExpandedNodeId", ExpandedNodeId{NodeId::makeNumeric(0, 85), "urn:a", 2},
       "12 C0 55 05 00 00 00 75 72 6E 3A 61 02 00 00 00"},
      {"StatusCode", StatusCode(status::BadTimeout), "13 00 00 0A 80"},
      {"QualifiedName", QualifiedName{1, "ab"}, "14 01 00 02 00 00 00 61 62"},
      {"LocalizedText", LocalizedText{"en", "t"}, "15 03 02 00 00 00 65 6E 01 00 00 00 74"},
      {"LocalizedTextOnlyText", LocalizedText{"", "t"}, "15 02 01 00 00 00 74"},
      {"ExtensionObject", eo, "16 01 00 2B 03 01 02 00 00 00 01 02"},
      {"DataValue", Box<DataValue>(dv), "17 03 06 05 00 00 00 00 00 34 80"},
      {"DiagnosticInfo", diag, "19 51 02 00 00 00 01 00 00 00 78 20 00 00 0A 80"},
      {"Empty", Variant(), "00"},
      {"Int32Array", std::vector<int32_t>{1, 2}, "86 02 00 00 00 01 00 00 00 02 00 00 00"},
      {"ArrayWithDimensions", dims,
       "C6 04 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 02 00 00 00 02 00 00 00 02 00 00 00"},
      {"BooleanArray", std::vector<bool>{true, false}, "81 02 00 00 00 01 00"},
      {"VariantArray", std::vector<Variant>{Variant(true), Variant(uint8_t{7})}, "98 02 00 00 00 01 01 03 07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encodeToString(c.value);
    EXPECT_EQ(hex(bytes), c.bytes);
    Variant back;
    // Decodes the golden text, not the encoder's output, so an error shared by encoder and decoder
    // cannot cancel out. A failure here ends the whole test, and later rows do not run.
    ASSERT_TRUE(decodeAll(unhex(c.bytes), back));
    EXPECT_EQ(back, c.value);
  }
}

TEST(Encoding, ServiceStructuresRoundTrip) {
  PublishResponse publish;
  publish.responseHeader.serviceResult = status::Good;
  publish.responseHeader.stringTable = {"a", "b"};
  publish.subscriptionId = 7;
  publish.availableSequenceNumbers = {3, 4};
  publish.moreNotifications = true;
  publish.notificationMessage.sequenceNumber = 4;
  DataChangeNotification changes;
  // Handle and text both follow the index, so checking the last item (handle 2, "v2") also shows
  // that the order was kept.
  for (uint32_t i = 0; i < 3; ++i) {
    MonitoredItemNotification n;
    n.clientHandle = i;
    n.value.hasValue = true;
    n.value.value = std::string("v") + std::to_string(i);
    n.value.hasSourceTimestamp = true;
    n.value.sourceTimestamp = DateTime{123456789};
    changes.monitoredItems.push_back(n);
  }
  // The notification travels as an ExtensionObject tagged with its encoding id, and
  // decodeExtensionObject needs the same id to unpack it below.
  publish.notificationMessage.notificationData.push_back(
      binary::makeExtensionObject(DataChangeNotification::kEncodingId, changes));

  PublishResponse back;
  ASSERT_TRUE(decodeAll(encodeToString(publish), back));
  EXPECT_EQ(back.subscriptionId, 7u);
  EXPECT_EQ(back.responseHeader.stringTable, publish.responseHeader.stringTable);
  EXPECT_EQ(back.availableSequenceNumbers, publish.availableSequenceNumbers);
  EXPECT_TRUE(back.moreNotifications);
  // ASSERT rather than EXPECT, because the code below indexes element 0 and must not run on an
  // empty vector.
  ASSERT_EQ(back.notificationMessage.notificationData.size(), 1u);
  DataChangeNotification decoded;
  ASSERT_TRUE(binary::decodeExtensionObject(back.notificationMessage.notificationData[0],
                                            DataChangeNotification::kEncodingId, decoded));
  ASSERT_EQ(decoded.monitoredItems.size(), 3u);
  EXPECT_EQ(decoded.monitoredItems[2].clientHandle, 2u);
  EXPECT_EQ(decoded.monitoredItems[2].value, changes.monitoredItems[2].value);
  // Another structure's id does not decode as this one.
  StatusChangeNotification wrong;
  EXPECT_FALSE(binary::decodeExtensionObject(back.notificationMessage.notificationData[0],
                                             StatusChangeNotification::kEncodingId, wrong));

  // Only nodeId is set in the ReadValueId, so the rest of its bytes pin the defaults: 0D for the
  // attribute id, a null index range and an empty qualified name. NodeId 2259 is 0x08D3 and
  // appears as 01 00 D3 08; Neither is written as 03.
  ReadRequest read;
  read.maxAge = 0;
  read.timestampsToReturn = TimestampsToReturn::Neither;
  ReadValueId id;
  id.nodeId = NodeId::makeNumeric(0, 2259);
  read.nodesToRead.push_back(id);
  // request header (null token, time 0, handle 0, no diagnostics, null audit id,
  // hint 0, no additional header), maxAge, timestamps, one ReadValueId.
  EXPECT_EQ(hex(encodeToString(read)),
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF FF 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 03 00 00 00 01 00 00 00 01 00 D3 08 0D 00 00 00 FF FF FF FF 00 00 "
            "FF FF FF FF");
}

// The Variant's first byte drives most rows: 1A is one past the highest type used above (19), 40
// sets the dimensions flag without a type, and 46 sets it without the array bit 80. Type 18, a
// nested Variant, is accepted only as an array (98). The oversized array claims 0x0FFFFFFF
// elements but carries four bytes.
TEST(Decoding, MalformedInputIsRejected) {
  const struct {
    const char* name;
    const char* bytes;
  } cases[] = {
      {"empty input", ""},
      {"truncated Int32", "06 01 02"},
      {"string longer than the input", "0C 10 00 00 00 41"},
      {"array longer than the input", "86 FF FF FF 0F 01 00 00 00"},
      {"unknown built-in type", "1A"},
      {"type bits with null", "40"},
      {"scalar Variant in a Variant", "18 06 01 00 00 00"},
      {"dimensions on a scalar", "46 01 00 00 00"},
      {"unknown NodeId encoding", "11 06 00"},
      {"expanded flags in a NodeId", "11 80 00"},
      {"unknown ExtensionObject encoding", "16 00 00 03"},
      {"truncated Guid", "0E 8A 57 96 C4"},
      {"truncated DataValue", "17 01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Variant v;
    EXPECT_FALSE(decodeAll(unhex(c.bytes), v));
    // A failed decode must leave no partial value behind, even when it got as far as reading the
    // type byte.
    EXPECT_TRUE(v.isEmpty());
  }
  Variant v;
  EXPECT_FALSE(decodeAll(unhex("01 01 00"), v));  // a whole value followed by stray bytes
}

TEST(Decoding, LimitsBoundLengthsAndNesting) {
  binary::DecodeLimits limits;
  limits.maxArrayLength = 4;
  limits.maxStringLength = 3;
  Variant v;
  // Both limits are inclusive: 4 elements pass and 5 fail, 3 characters pass and 4 fail. The
  // inputs hold all the bytes they announce, so a refusal comes from the limit and not from
  // truncation.
  EXPECT_TRUE(decodeAll(unhex("83 04 00 00 00 01 02 03 04"), v, limits));
  EXPECT_FALSE(decodeAll(unhex("83 05 00 00 00 01 02 03 04 05"), v, limits));
  EXPECT_TRUE(decodeAll(unhex("0C 03 00 00 00 61 62 63"), v, limits));
  EXPECT_FALSE(decodeAll(unhex("0C 04 00 00 00 61 62 63 64"), v, limits));

  // Variants in Variant arrays, nested beyond the depth bound.
  auto nested = [](int depth) {
    // Each prefix opens a Variant array of one element, and the innermost element is the Boolean
    // 01 01. The input is complete at every depth, so only the nesting bound can refuse it. With
    // default limits, 20 levels pass and 40 do not.
    std::string bytes;
    for (int i = 0; i < depth; ++i) bytes += unhex("98 01 00 00 00");
    return bytes + unhex("01 01");
  };
  EXPECT_TRUE(decodeAll(nested(20), v));
  EXPECT_FALSE(decodeAll(nested(40), v));

  // DiagnosticInfo chains, nested beyond the bound.
  std::string diag;
  // Each 40 announces just another nested DiagnosticInfo, and the final 00 closes the chain with
  // an empty one.
  for (int i = 0; i < 100; ++i) diag += unhex("40");
  diag += unhex("00");
  DiagnosticInfo info;
  EXPECT_FALSE(decodeAll(diag, info));

  // A negative length other than -1 reads as empty; null strings stay empty.
  std::string s = "x";
  // The bytes are -2 in little-endian. Starting from "x" proves that decoding clears the old
  // content instead of leaving it in place.
  EXPECT_TRUE(decodeAll(unhex("FE FF FF FF"), s));
  EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace qiro::opcua
