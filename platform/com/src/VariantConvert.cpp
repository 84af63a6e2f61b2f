// VariantChangeType: numbers, BOOL, DATE, CY, DECIMAL and BSTR.
#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/com/DateTime.h"
#include "platform/com/VariantText.h"
#include "platform/com/src/Numeric.h"
#include "platform/com/src/VarTypes.h"
#include "platform/text/Text.h"

namespace qiro::com {
namespace {

using detail::Exact;
using detail::Int128;

// A source value on its way to the target: exact when it came from an
// integer, BOOL, CY, DECIMAL or exact number text; a double otherwise.
struct Number {
  // Selects the member that counts: e when true, d when false.
  bool exact = true;
  Exact e;
  double d = 0;

  double AsDouble() const { return exact ? detail::ToDouble(e) : d; }
};

bool IsTextSourceForDouble(VARTYPE target) { return target == VT_R8 || target == VT_R4 || target == VT_DATE; }

// Targets of floating type go straight to the double parser. Others try exact text first, so that
// large integers and decimals keep all their digits, and fall back to a double when that fails.
HRESULT NumberFromText(std::u16string_view text, VARTYPE target, Number& n) {
  if (!IsTextSourceForDouble(target)) {
    if (auto e = detail::ExactFromText(text)) {
      n.e = *e;
      return S_OK;
    }
  }
  n.exact = false;
  switch (detail::DoubleFromText(text, n.d)) {
    case detail::ParseStatus::Ok: return S_OK;
    case detail::ParseStatus::OutOfRange: return DISP_E_OVERFLOW;
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Reads a by-value variant into n. The target matters only for text, where it picks the parser.
// VT_NULL and arrays have no number and give a type mismatch.
HRESULT SourceNumber(const VARIANT& s, VARTYPE target, Number& n) {
  auto integer = [&](Int128 v) {
    n.e = Exact{v, 0};
    return S_OK;
  };
  auto real = [&](double v) {
    n.exact = false;
    n.d = v;
    return S_OK;
  };
  switch (s.vt) {
    case VT_EMPTY: return integer(0);
    // The cast is needed because plain char may be unsigned, which would turn -1 into 255.
    case VT_I1: return integer(static_cast<signed char>(s.cVal));
    case VT_UI1: return integer(s.bVal);
    case VT_I2: return integer(s.iVal);
    case VT_UI2: return integer(s.uiVal);
    case VT_I4: return integer(s.lVal);
    case VT_UI4: return integer(s.ulVal);
    case VT_INT: return integer(s.intVal);
    case VT_UINT: return integer(s.uintVal);
    case VT_I8: return integer(s.llVal);
    case VT_UI8: return integer(s.ullVal);
    // Any nonzero boolVal counts as true and becomes -1, the numeric value of VARIANT_TRUE.
    case VT_BOOL: return integer(s.boolVal ? -1 : 0);
    case VT_R4: return real(s.fltVal);
    case VT_R8: return real(s.dblVal);
    case VT_DATE: return real(s.date);
    // CY is an integer count of ten-thousandths, so int64 12345 with scale 4 stands for 1.2345.
    case VT_CY: n.e = Exact{s.cyVal.int64, 4}; return S_OK;
    case VT_DECIMAL: {
      auto e = detail::FromDecimal(s.decVal);
      if (!e) return E_INVALIDARG;
      n.e = *e;
      return S_OK;
    }
    case VT_BSTR: return NumberFromText(BstrView(s.bstrVal), target, n);
    default: return detail::IsValidVariantType(s.vt) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  }
}

template <class T>
HRESULT ToInteger(const Number& n, T& out) {
  // Rounds to a whole number and then checks the range, so 255.4 still fits an unsigned byte. out
  // is written only on success.
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  Int128 v;
  if (n.exact) {
    v = detail::RoundToInteger(n.e);
  } else {
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    double r = std::nearbyint(n.d);  // half to even
    // Checked before the cast, which is undefined for values out of range. The negated form also
    // rejects NaN. For 64-bit types double(hi) already rounds up to the next power of two, so the
    // strict comparison is what keeps that value out.
    if (!(r >= double(lo) && r < double(hi) + 1.0)) return DISP_E_OVERFLOW;
    v = Int128(r);
  }
  // The exact path has had no range check until here.
  if (v < Int128(lo) || v > Int128(hi)) return DISP_E_OVERFLOW;
  out = T(v);
  return S_OK;
}

HRESULT ToCurrency(const Number& n, CY& out) {
  Int128 v;
  if (n.exact) {
    Exact e = n.e;
    // Scales up by hand to four decimals: 12.34 is 1234 at scale 2 and becomes 123400 at scale 4.
    // A 96-bit DECIMAL mantissa times 10000 still fits in 128 bits.
    if (e.scale < 4) {
      e.mant *= detail::Pow10(4 - e.scale);
      e.scale = 4;
    }
    v = detail::Rescale(e, 4).mant;
  } else {
    double r = std::nearbyint(n.d * 10000.0);
    // The limits are -2^63 and 2^63, both exact as doubles. NaN fails the test and is reported as
    // overflow.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return DISP_E_OVERFLOW;
    v = Int128(r);
  }
  if (v < std::numeric_limits<int64_t>::min() || v > std::numeric_limits<int64_t>::max()) return DISP_E_OVERFLOW;
  out.int64 = int64_t(v);
  return S_OK;
}

HRESULT ToDecimal(const Number& n, DECIMAL& out) {
  std::optional<Exact> e = n.exact ? std::optional<Exact>(n.e) : std::nullopt;
  if (!n.exact) {
    if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
    // Going through text takes the decimal digits the double prints as, not its long binary
    // expansion.
    e = detail::ExactFromText(DoubleToText(n.d));
    // Text that cannot be read exactly means too small or too large here: below 1 in magnitude the
    // result is zero, otherwise an overflow.
    if (!e) return std::fabs(n.d) < 1 ? (out = DECIMAL{}, S_OK) : DISP_E_OVERFLOW;
  }
  auto d = detail::ToDecimal(*e);
  if (!d) return DISP_E_OVERFLOW;
  out = *d;
  return S_OK;
}

// Converts a number to any numeric target, BOOL or DATE.
HRESULT NumberToVariant(const Number& n, VARTYPE vt, VARIANT& r) {
  // Each case writes only its own union member, and vt follows once the value is known to be good.
  // After a failure r therefore keeps the type it came with and can still be cleared.
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1: hr = ToInteger(n, reinterpret_cast<signed char&>(r.cVal)); break;
    case VT_UI1: hr = ToInteger(n, r.bVal); break;
    case VT_I2: hr = ToInteger(n, r.iVal); break;
    case VT_UI2: hr = ToInteger(n, r.uiVal); break;
    case VT_I4: hr = ToInteger(n, r.lVal); break;
    case VT_UI4: hr = ToInteger(n, r.ulVal); break;
    case VT_INT: hr = ToInteger(n, r.intVal); break;
    case VT_UINT: hr = ToInteger(n, r.uintVal); break;
    case VT_I8: hr = ToInteger(n, r.llVal); break;
    case VT_UI8: hr = ToInteger(n, r.ullVal); break;
    // Tests for nonzero without rounding, so 0.4 is true.
    case VT_BOOL: r.boolVal = (n.exact ? n.e.mant != 0 : n.d != 0) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_R8: r.dblVal = n.AsDouble(); break;
    case VT_R4: {
      double d = n.AsDouble();
      // Infinity and finite values beyond FLT_MAX are refused before narrowing; NaN passes
      // through.
      if (std::isinf(d) || (std::isfinite(d) && std::fabs(d) > FLT_MAX)) return DISP_E_OVERFLOW;
      r.fltVal = float(d);
      break;
    }
    case VT_DATE: {
      double d = n.AsDouble();
      // The upper limit is exclusive, and the negated test also turns NaN away.
      if (!(d >= kMinDate && d < kMaxDate)) return DISP_E_OVERFLOW;
      r.date = d;
      break;
    }
    case VT_CY: hr = ToCurrency(n, r.cyVal); break;
    case VT_DECIMAL: hr = ToDecimal(n, r.decVal); break;
    default: return DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr)) return hr;
  r.vt = vt;  // after decVal, which overlays vt
  return S_OK;
}

// Must list the same types as the switch in NumberToVariant. A type missing here is refused by
// Convert before it gets there.
bool IsNumericTarget(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_BOOL:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_DECIMAL: return true;
    default: return false;
  }
}

// BSTR sources for BOOL and DATE also read their words and date text.
HRESULT TextToVariant(std::u16string_view text, VARTYPE vt, VARIANT& r) {
  if (vt == VT_BOOL) {
    // Only this view is trimmed. Text that is neither word goes on untrimmed to the number parser,
    // so "0" gives false and "2" gives true.
    std::u16string_view t = text;
    while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == u' ') t.remove_suffix(1);
    if (text::EqualsNoCase(t, u"True") || text::EqualsNoCase(t, u"False")) {
      r.boolVal = text::EqualsNoCase(t, u"True") ? VARIANT_TRUE : VARIANT_FALSE;
      r.vt = VT_BOOL;
      return S_OK;
    }
  }
  if (vt == VT_DATE) {
    // Date text is the only form accepted here; a plain number such as "45000" is a type mismatch.
    auto d = DateFromText(text);
    if (!d) return DISP_E_TYPEMISMATCH;
    r.date = *d;
    r.vt = VT_DATE;
    return S_OK;
  }
  Number n;
  HRESULT hr = NumberFromText(text, vt, n);
  if (FAILED(hr)) return hr;
  return NumberToVariant(n, vt, r);
}

// r must arrive as VT_EMPTY: that is the whole result for a VT_EMPTY target, and after a failure
// the caller clears r. flags affect only conversion to text.
HRESULT Convert(const VARIANT& s, VARTYPE vt, USHORT flags, VARIANT& r) {
  if (vt == VT_BSTR) {
    std::u16string text;
    HRESULT hr = FormatVariant(s, text, flags);
    if (FAILED(hr)) return hr;
    r.bstrVal = AllocBstr(text);
    if (!r.bstrVal) return E_OUTOFMEMORY;
    r.vt = VT_BSTR;
    return S_OK;
  }
  if (!IsNumericTarget(vt)) {
    if (vt == VT_EMPTY) return S_OK;
    // Tells known types that have no conversion, such as VT_NULL or arrays, from values that are
    // no valid type.
    return detail::IsValidVariantType(vt) && vt != VT_VARIANT ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  }
  if (s.vt == VT_BSTR) return TextToVariant(BstrView(s.bstrVal), vt, r);
  Number n;
  HRESULT hr = SourceNumber(s, vt, n);
  if (FAILED(hr)) return hr;
  return NumberToVariant(n, vt, r);
}

}  // namespace

HRESULT FormatVariant(const VARIANT& s, std::u16string& text, USHORT flags) {
  switch (s.vt) {
    case VT_EMPTY: text.clear(); return S_OK;
    case VT_BSTR: text = BstrView(s.bstrVal); return S_OK;
    case VT_I1: text = text::FormatInt(static_cast<signed char>(s.cVal)); return S_OK;
    case VT_UI1: text = text::FormatUInt(s.bVal); return S_OK;
    case VT_I2: text = text::FormatInt(s.iVal); return S_OK;
    case VT_UI2: text = text::FormatUInt(s.uiVal); return S_OK;
    case VT_I4: text = text::FormatInt(s.lVal); return S_OK;
    case VT_UI4: text = text::FormatUInt(s.ulVal); return S_OK;
    case VT_INT: text = text::FormatInt(s.intVal); return S_OK;
    case VT_UINT: text = text::FormatUInt(s.uintVal); return S_OK;
    case VT_I8: text = text::FormatInt(s.llVal); return S_OK;
    case VT_UI8: text = text::FormatUInt(s.ullVal); return S_OK;
    case VT_R4: text = FloatToText(s.fltVal); return S_OK;
    case VT_R8: text = DoubleToText(s.dblVal); return S_OK;
    case VT_CY: text = CurrencyToText(s.cyVal); return S_OK;
    case VT_DECIMAL:
      // Checked first because DecimalToText reports a bad value only as an empty string, which
      // would look like success.
      if (s.decVal.scale > detail::kMaxDecimalScale) return E_INVALIDARG;
      text = DecimalToText(s.decVal);
      return S_OK;
    case VT_BOOL:
      // Either flag gives the words; otherwise the text is the numeric value, -1 or 0.
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        text = s.boolVal ? u"True" : u"False";
      else
        text = s.boolVal ? u"-1" : u"0";
      return S_OK;
    case VT_DATE:
      // DateToText returns empty text for a date it cannot split, so the error has to be found
      // here.
      if (!PartsFromDate(s.date)) return E_INVALIDARG;
      text = DateToText(s.date);
      return S_OK;
    default: return detail::IsValidVariantType(s.vt) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  }
}

}  // namespace qiro::com

// Resolves the source into an owned copy, converts that, and changes dest last. dest may therefore
// be the same variant as src, and a failed conversion leaves it intact. The locale is ignored.
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, USHORT flags, VARTYPE vt) {
  namespace detail = qiro::com::detail;
  if (!dest || !src) return E_INVALIDARG;
  VARIANT value;  // the source with any reference resolved; owns a copy
  VariantInit(&value);
  HRESULT hr = VariantCopyInd(&value, src);
  if (FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  // The same type needs no conversion, so flags have no effect and the copy is handed over as it
  // is.
  if (value.vt == vt) {
    result = value;  // takes over the copy
    // Forgets the pointers without releasing them, because result owns them now.
    VariantInit(&value);
  } else {
    hr = qiro::com::Convert(value, vt, flags, result);
    VariantClear(&value);
    if (FAILED(hr)) {
      VariantClear(&result);
      return hr;
    }
  }
  return detail::ReplaceValue(dest, result);
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}
