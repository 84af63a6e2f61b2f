// Values from a server as the programs keep them: a DataValue decoded from
// any bytes becomes a VARIANT (as the service widens floats and as the test
// window shows them), then the texts and numbers the writers and windows
// take from it. A scalar of a type the conversion knows is never lost.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "opcua/automation/UaValues.h"
#include "opcua/internal/Binary.h"
#include "platform/com/VariantText.h"

using namespace qiro;
using namespace qiro::opcua;

namespace {

bool Converted(BuiltinType type) {
  switch (type) {
    case BuiltinType::Boolean:
    case BuiltinType::Int16:
    case BuiltinType::UInt16:
    case BuiltinType::Int32:
    case BuiltinType::UInt32:
    case BuiltinType::Int64:
    case BuiltinType::UInt64:
    case BuiltinType::Float:
    case BuiltinType::Double:
    case BuiltinType::String:
    case BuiltinType::DateTime: return true;
    default: return false;
  }
}

void UseAsTheProgramsDo(const com::Variant& v) {
  std::u16string text;
  (void)com::FormatVariant(*v.Get(), text);
  for (VARTYPE to : {VARTYPE(VT_BSTR), VARTYPE(VT_R8), VARTYPE(VT_I4), VARTYPE(VT_DATE)}) {
    com::Variant out;
    (void)VariantChangeType(out.Get(), v.Get(), 0, to);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  binary::Reader reader(bytes, binary::DecodeLimits{1u << 16, 1u << 20, 32});
  DataValue value;
  binary::decode(reader, value);
  if (!reader.ok()) return 0;
  for (UaFloatAs floatAs : {UaFloatAs::R8, UaFloatAs::R4}) {
    const com::Variant v = UaValueToVariant(value.value, floatAs);
    const bool known = value.value.isScalar() && Converted(value.value.type());
    if (known != (v.Type() != VT_EMPTY)) __builtin_trap();
    if (v.Type() == VT_BSTR && !v.Get()->bstrVal) __builtin_trap();
    UseAsTheProgramsDo(v);
  }
  if (value.hasSourceTimestamp) (void)UaDateTimeText(value.sourceTimestamp);
  return 0;
}
