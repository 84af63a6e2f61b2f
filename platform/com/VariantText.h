// The one text form of values used in both directions by VariantChangeType
// and every module: numbers with '.' as decimal point, dates as
// "dd.MM.yyyy HH:mm:ss", booleans as -1/0 (or "True"/"False" on request).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/Variant.h"

HRESULT VarBstrFromDate(DATE date, LCID lcid, ULONG flags, BSTR* out);
HRESULT VarDateFromStr(LPCOLESTR text, LCID lcid, ULONG flags, DATE* out);

namespace qiro::com {

std::u16string DateToText(DATE date);  // "dd.MM.yyyy HH:mm:ss"
// Accepts "dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy HH:mm" and "dd.MM.yyyy".
std::optional<DATE> DateFromText(std::u16string_view text);
// Shortest text that reads back to the same value.
std::u16string DoubleToText(double value);
std::u16string FloatToText(float value);
// Decimal number text (leading/trailing blanks allowed); nullopt otherwise.
std::optional<double> DoubleFromText(std::u16string_view text);
std::u16string CurrencyToText(CY value);
std::u16string DecimalToText(const DECIMAL& value);

// The text of a value as VariantChangeType(..., VT_BSTR) gives it.
HRESULT FormatVariant(const VARIANT& value, std::u16string& text, USHORT flags = 0);

}  // namespace qiro::com
