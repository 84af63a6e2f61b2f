// How a tag value is handed to the database: its numeric class, its text,
// the local date of its time stamp, and the arguments of the record write.
#pragma once

#include <span>
#include <string>

#include "platform/com/Variant.h"
#include "service/model/OpcServerRecord.h"

namespace qiro::service {

// Numeric types are written in their own type: I2, I4, R4, R8, CY, BOOL,
// DECIMAL, I1, UI1, UI2, UI4, I8, UI8, INT, UINT. Everything else (DATE,
// BSTR, objects, arrays, references) is written as its text.
bool IsNumericType(VARTYPE vt);

// VariantChangeType to BSTR; raises ComError when the value has no text.
std::u16string ValueText(const VARIANT& value);

// A UTC time stamp as a local OLE date in whole seconds; 0 when it does not
// convert.
DATE LocalDate(const FILETIME& utc);

// A number as "%f" prints it, with '.' whatever the locale.
std::u16string FixedText(double value);

// A VT_DATE value.
com::Variant DateValue(DATE date);

// VT_ARRAY|VT_VARIANT (lower bound 0) that takes `values` over, leaving
// them empty.
com::Variant VariantArray(std::span<com::Variant> values);

// What IQuery::WriteRecord gets for one binding, and the log piece that
// names the write ("Field \"%s\": " or "Data: ").
struct RecordWriteArguments {
  com::Variant key;     // VT_I4 QiroID
  com::Variant fields;  // VT_BSTR names joined by "\n"
  com::Variant values;  // the value, or VT_ARRAY|VT_VARIANT of value, date, quality
  com::Variant count;   // VT_ERROR DISP_E_PARAMNOTFOUND, or VT_I4 2 / 3
  std::u16string logPiece;
};

// `text` is the value's text, used when the value is not numeric.
RecordWriteArguments MakeRecordWrite(const LayerBinding& binding, const VARIANT& value, bool numeric,
                                     const std::u16string& text, uint32_t quality, const FILETIME& timeStamp);

}  // namespace qiro::service
