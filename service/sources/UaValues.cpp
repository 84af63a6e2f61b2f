#include "service/sources/UaValues.h"

#include "platform/com/DateTime.h"
#include "platform/com/Memory.h"
#include "platform/com/VariantText.h"
#include "platform/text/Text.h"

namespace qiro::service {

namespace {

constexpr char16_t kInvalidDateTime[] = u"Invalid DateTime";

template <class Set>
com::Variant Scalar(VARTYPE vt, Set set) {
  com::Variant v;
  set(*v.Get());
  v->vt = vt;
  return v;
}

}  // namespace

std::optional<opcua::NodeId> ParseUaTagKey(std::u16string_view key) {
  const size_t first = key.find(u':');
  if (first == std::u16string_view::npos) return std::nullopt;
  const size_t second = key.find(u':', first + 1);
  if (second == std::u16string_view::npos) return std::nullopt;
  const int32_t type = text::ParseInt32(key.substr(0, first));
  const auto ns = uint16_t(text::ParseInt32(key.substr(first + 1, second - first - 1)));
  const std::u16string_view identifier = key.substr(second + 1);
  switch (type) {
    case 0:
      return opcua::NodeId::makeNumeric(ns, uint32_t(text::ParseInt32(identifier)));
    case 3:
      return opcua::NodeId::makeString(ns, text::Utf16ToAnsi(identifier));
    case 5:
      return opcua::NodeId::makeByteString(ns, text::Utf16ToAnsi(identifier));
    default:
      return std::nullopt;
  }
}

std::u16string UaDateTimeText(opcua::DateTime time) {
  const opcua::DateTimeStruct t = time.toStruct();
  const std::optional<DATE> date =
      com::DateFromParts({t.year, t.month, t.day, t.hour, t.min, t.sec, t.milliSec});
  BSTR text = nullptr;
  if (!date || FAILED(VarBstrFromDate(*date, LOCALE_USER_DEFAULT, 0, &text))) return kInvalidDateTime;
  std::u16string result(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}

com::Variant UaValueToVariant(const opcua::Variant& value) {
  if (!value.isScalar()) return {};
  using opcua::BuiltinType;
  switch (value.type()) {
    case BuiltinType::Boolean:
      return com::Variant::Bool(*value.scalar<bool>());
    case BuiltinType::Int16:
      return Scalar(VT_I2, [&](VARIANT& v) { v.iVal = *value.scalar<int16_t>(); });
    case BuiltinType::UInt16:
      return Scalar(VT_UI2, [&](VARIANT& v) { v.uiVal = *value.scalar<uint16_t>(); });
    case BuiltinType::Int32:
      return Scalar(VT_INT, [&](VARIANT& v) { v.intVal = *value.scalar<int32_t>(); });
    case BuiltinType::UInt32:
      return Scalar(VT_UINT, [&](VARIANT& v) { v.uintVal = *value.scalar<uint32_t>(); });
    case BuiltinType::Int64:
      return Scalar(VT_I8, [&](VARIANT& v) { v.llVal = *value.scalar<int64_t>(); });
    case BuiltinType::UInt64:
      return Scalar(VT_UI8, [&](VARIANT& v) { v.ullVal = *value.scalar<uint64_t>(); });
    case BuiltinType::Float:
      return com::Variant::R8(*value.scalar<float>());
    case BuiltinType::Double:
      return com::Variant::R8(*value.scalar<double>());
    case BuiltinType::String:
      return com::Variant::String(text::Utf8ToUtf16(*value.scalar<std::string>()));
    case BuiltinType::DateTime:
      return com::Variant::String(UaDateTimeText(*value.scalar<opcua::DateTime>()));
    default:
      return {};
  }
}

}  // namespace qiro::service
