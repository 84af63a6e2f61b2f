/*
 * Converts decoded OPC UA scalars to VARIANTs and configured tag fields to node ids. The value
 * conversion switches on the built-in type: numbers go into the matching VARIANT member, strings
 * and times become BSTR text, times by way of the date formatter. The functions share no state and
 * report what they can't convert in the result itself: an empty VARIANT, a fixed text or an empty
 * optional.
 */
#include "opcua/automation/UaValues.h"

#include "platform/com/DateTime.h"
#include "platform/com/Memory.h"
#include "platform/com/VariantText.h"
#include "platform/text/Text.h"

namespace qiro::opcua {

namespace {

constexpr char16_t kInvalidDateTime[] = u"Invalid DateTime";

// `set` fills a union member first and the tag follows, so `vt` must name that same member;
// otherwise readers would take its bytes for another type.
template <class Set>
com::Variant Scalar(VARTYPE vt, Set set) {
  com::Variant v;
  set(*v.Get());
  v->vt = vt;
  return v;
}

}  // namespace

std::u16string UaDateTimeText(DateTime time) {
  const DateTimeStruct t = time.toStruct();
  const std::optional<DATE> date = com::DateFromParts({t.year, t.month, t.day, t.hour, t.min, t.sec, t.milliSec});
  BSTR text = nullptr;
  // The order matters: an empty `date` ends the test before it is dereferenced.
  if (!date || FAILED(VarBstrFromDate(*date, LOCALE_USER_DEFAULT, 0, &text))) return kInvalidDateTime;
  std::u16string result(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}

com::Variant UaValueToVariant(const Variant& value, UaFloatAs floatAs) {
  // Must come before the dereferences below. An Int32 array ends here as VT_EMPTY instead of
  // giving its first element.
  if (!value.isScalar()) return {};
  switch (value.type()) {
    case BuiltinType::Boolean: return com::Variant::Bool(*value.scalar<bool>());
    case BuiltinType::Int16: return Scalar(VT_I2, [&](VARIANT& v) { v.iVal = *value.scalar<int16_t>(); });
    case BuiltinType::UInt16: return Scalar(VT_UI2, [&](VARIANT& v) { v.uiVal = *value.scalar<uint16_t>(); });
    case BuiltinType::Int32: return Scalar(VT_INT, [&](VARIANT& v) { v.intVal = *value.scalar<int32_t>(); });
    case BuiltinType::UInt32: return Scalar(VT_UINT, [&](VARIANT& v) { v.uintVal = *value.scalar<uint32_t>(); });
    case BuiltinType::Int64: return Scalar(VT_I8, [&](VARIANT& v) { v.llVal = *value.scalar<int64_t>(); });
    case BuiltinType::UInt64: return Scalar(VT_UI8, [&](VARIANT& v) { v.ullVal = *value.scalar<uint64_t>(); });
    case BuiltinType::Float:
      if (floatAs == UaFloatAs::R4) return Scalar(VT_R4, [&](VARIANT& v) { v.fltVal = *value.scalar<float>(); });
      // Widening is exact, so the float's own rounding becomes visible: 0.1f arrives as about
      // 0.10000000149.
      return com::Variant::R8(*value.scalar<float>());
    case BuiltinType::Double: return com::Variant::R8(*value.scalar<double>());
    case BuiltinType::String: return com::Variant::String(text::Utf8ToUtf16(*value.scalar<std::string>()));
    case BuiltinType::DateTime: return com::Variant::String(UaDateTimeText(*value.scalar<DateTime>()));
    default: return {};
  }
}

std::optional<NodeId> UaTagNodeId(int32_t identifierType, uint16_t namespaceIndex, uint32_t numeric,
                                  std::u16string_view identifier) {
  // `numeric` counts only for type 0 and `identifier` only for 3 and 5; type 4, for instance,
  // gives nullopt.
  switch (identifierType) {
    case 0: return NodeId::makeNumeric(namespaceIndex, numeric);
    case 3: return NodeId::makeString(namespaceIndex, text::Utf16ToAnsi(identifier));
    case 5: return NodeId::makeByteString(namespaceIndex, text::Utf16ToAnsi(identifier));
    default: return std::nullopt;
  }
}

}  // namespace qiro::opcua
