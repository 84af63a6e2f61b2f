/*
 * Checks VariantChangeType by tables of source values, target types and expected results. A Maker
 * fills a fresh VARIANT, the test converts it, compares the status and value, and clears both
 * sides. The first table sends every row to VT_R8 and VT_BSTR; the second covers other targets,
 * range limits and rounding. The remaining tests cover in-place conversion, by-reference sources
 * and round trips through text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "platform/com/Com.h"
#include "platform/com/testing/LiveCountTest.h"

namespace {

using qiro::com::AllocBstr;
using qiro::com::BstrView;
using qiro::com::testing::LiveCountTest;

// Builds a source VARIANT; the test clears it.
using Maker = std::function<void(VARIANT&)>;

// Wraps a setter and a type tag into a Maker. Both are captured by value, so the Maker can outlive
// this call.
template <class F>
Maker Make(VARTYPE vt, F set) {
  return [vt, set](VARIANT& v) {
    set(v);
    // The tag goes in last because decVal overlays the whole VARIANT, tag included; assigning a
    // decimal afterwards would overwrite vt.
    v.vt = vt;
  };
}

// Allocates a new BSTR on every call, which the VARIANT then owns. Only the pointer s is captured,
// so it must outlive the Maker; the callers pass string literals.
Maker Text(const char16_t* s) {
  return [s](VARIANT& v) {
    v.vt = VT_BSTR;
    v.bstrVal = AllocBstr(s);
  };
}

// The value is mant divided by 10 to the power of scale, with the sign kept apart: Dec(12345, 2,
// true) is -123.45.
DECIMAL Dec(uint64_t mant, int scale, bool negative) {
  DECIMAL d{};
  d.Lo64 = mant;
  d.scale = BYTE(scale);
  d.sign = negative ? DECIMAL_NEG : 0;
  return d;
}

// One source with its expected outcome for both targets. The r8 and text members count only when
// the matching result is S_OK; rows that fail hold 0 or nullptr there.
struct Case {
  const char* name;
  Maker source;
  HRESULT r8Result;
  double r8;
  HRESULT textResult;
  const char16_t* text;
};

class VariantChangeTypeTest : public LiveCountTest {};

TEST_F(VariantChangeTypeTest, EverySourceToR8AndToBstr) {
  // Some expectations need arithmetic. Currency counts ten-thousandths, so 123456 is 12.3456.
  // Dates count days from 30.12.1899, and the fraction is a time of day that runs forward even for
  // negative values: -1.25 is one day back, then a quarter day on, giving 29.12.1899 06:00.
  // UINT64_MAX has no exact double and becomes 18446744073709551616, while its text keeps every
  // digit. A float of 0.1 widens to double(0.1f), yet its text is still 0.1.
  const Case cases[] = {
      {"EMPTY", Make(VT_EMPTY, [](VARIANT&) {}), S_OK, 0, S_OK, u""},
      {"NULL", Make(VT_NULL, [](VARIANT&) {}), DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"ERROR", Make(VT_ERROR, [](VARIANT& v) { v.scode = DISP_E_PARAMNOTFOUND; }), DISP_E_TYPEMISMATCH, 0,
       DISP_E_TYPEMISMATCH, nullptr},
      {"I1", Make(VT_I1, [](VARIANT& v) { v.cVal = -5; }), S_OK, -5, S_OK, u"-5"},
      {"UI1", Make(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), S_OK, 200, S_OK, u"200"},
      {"I2", Make(VT_I2, [](VARIANT& v) { v.iVal = -32768; }), S_OK, -32768, S_OK, u"-32768"},
      {"UI2", Make(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; }), S_OK, 65535, S_OK, u"65535"},
      {"I4", Make(VT_I4, [](VARIANT& v) { v.lVal = INT32_MIN; }), S_OK, INT32_MIN, S_OK, u"-2147483648"},
      {"UI4", Make(VT_UI4, [](VARIANT& v) { v.ulVal = UINT32_MAX; }), S_OK, 4294967295.0, S_OK, u"4294967295"},
      {"INT", Make(VT_INT, [](VARIANT& v) { v.intVal = -7; }), S_OK, -7, S_OK, u"-7"},
      {"UINT", Make(VT_UINT, [](VARIANT& v) { v.uintVal = 7; }), S_OK, 7, S_OK, u"7"},
      {"I8", Make(VT_I8, [](VARIANT& v) { v.llVal = -(int64_t(1) << 62); }), S_OK, -4611686018427387904.0, S_OK,
       u"-4611686018427387904"},
      {"UI8", Make(VT_UI8, [](VARIANT& v) { v.ullVal = UINT64_MAX; }), S_OK, 18446744073709551616.0, S_OK,
       u"18446744073709551615"},
      {"R4", Make(VT_R4, [](VARIANT& v) { v.fltVal = 0.1f; }), S_OK, double(0.1f), S_OK, u"0.1"},
      {"R8", Make(VT_R8, [](VARIANT& v) { v.dblVal = 0.1; }), S_OK, 0.1, S_OK, u"0.1"},
      {"R8 large", Make(VT_R8, [](VARIANT& v) { v.dblVal = -1e20; }), S_OK, -1e20, S_OK, u"-1e+20"},
      {"CY", Make(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 123456; }), S_OK, 12.3456, S_OK, u"12.3456"},
      {"CY trailing zeros", Make(VT_CY, [](VARIANT& v) { v.cyVal.int64 = -15000; }), S_OK, -1.5, S_OK, u"-1.5"},
      {"DECIMAL", Make(VT_DECIMAL, [](VARIANT& v) { v.decVal = Dec(12345, 2, true); }), S_OK, -123.45, S_OK,
       u"-123.45"},
      {"DECIMAL small", Make(VT_DECIMAL, [](VARIANT& v) { v.decVal = Dec(5, 3, false); }), S_OK, 0.005, S_OK, u"0.005"},
      {"DATE", Make(VT_DATE, [](VARIANT& v) { v.date = 45000.5; }), S_OK, 45000.5, S_OK, u"15.03.2023 12:00:00"},
      {"DATE before 1899", Make(VT_DATE, [](VARIANT& v) { v.date = -1.25; }), S_OK, -1.25, S_OK,
       u"29.12.1899 06:00:00"},
      {"BOOL true", Make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), S_OK, -1, S_OK, u"-1"},
      {"BOOL false", Make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_FALSE; }), S_OK, 0, S_OK, u"0"},
      {"BSTR number", Text(u" -3.5e2 "), S_OK, -350, S_OK, u" -3.5e2 "},
      {"BSTR not a number", Text(u"abc"), DISP_E_TYPEMISMATCH, 0, S_OK, u"abc"},
      {"BSTR comma", Text(u"1,5"), DISP_E_TYPEMISMATCH, 0, S_OK, u"1,5"},
      {"BSTR empty", Text(u""), DISP_E_TYPEMISMATCH, 0, S_OK, u""},
      {"BSTR too large", Text(u"1e999"), DISP_E_OVERFLOW, 0, S_OK, u"1e999"},
      {"ARRAY", Make(VT_ARRAY | VT_I4, [&](VARIANT& v) { v.parray = SafeArrayCreateVector(VT_I4, 0, 1); }),
       DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"UNKNOWN null", Make(VT_UNKNOWN, [](VARIANT& v) { v.punkVal = nullptr; }), DISP_E_TYPEMISMATCH, 0,
       DISP_E_TYPEMISMATCH, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT src, out;
    VariantInit(&src);
    VariantInit(&out);
    // The source is built once and converted twice, so the first conversion must leave it
    // unchanged.
    c.source(src);

    // A failed ASSERT leaves the whole test, so later rows do not run; the trace names the row
    // that stopped it.
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_R8), c.r8Result);
    if (c.r8Result == S_OK) {
      EXPECT_EQ(out.vt, VT_R8);
      // Exact comparison is intended: each expected value is the very double the conversion should
      // produce.
      EXPECT_EQ(out.dblVal, c.r8);
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY);  // untouched on failure
    }
    // Empties out before the second conversion, so the text result starts from a fresh target.
    VariantClear(&out);

    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_BSTR), c.textResult);
    if (c.textResult == S_OK) {
      EXPECT_EQ(out.vt, VT_BSTR);
      EXPECT_EQ(BstrView(out.bstrVal), c.text);
    }
    VariantClear(&out);
    VariantClear(&src);
  }
}

// One conversion to a chosen target. check is null in rows that expect an error, so it may be
// called only after S_OK; calling an empty std::function throws.
struct TargetCase {
  const char* name;
  Maker source;
  VARTYPE target;
  HRESULT result;
  std::function<void(const VARIANT&)> check;
};

TEST_F(VariantChangeTypeTest, OtherTargetsRangesAndRounding) {
  // Shortens the many rows whose source is a double.
  auto r8 = [](double d) { return Make(VT_R8, [d](VARIANT& v) { v.dblVal = d; }); };
  // Limits and ties are chosen to sit close to the edge. 9223372036854775808 is one above the
  // largest I8, and 40000 is over the I2 maximum of 32767. Text 1.23465 scales to 12346.5
  // ten-thousandths, a tie that goes to the even 12346. For booleans, any nonzero number is true,
  // so 0.25 is not rounded to 0 first. 29.02.2024 is accepted as a leap day, and one second before
  // midnight is 1/86400 of a day below 45352. 30.02.2024 is refused, not carried into March.
  const TargetCase cases[] = {
      {"half to even down", r8(2.5), VT_I4, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.lVal, 2); }},
      {"half to even up", r8(3.5), VT_I4, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.lVal, 4); }},
      {"I4 overflow", r8(1e10), VT_I4, DISP_E_OVERFLOW, nullptr},
      {"UI4 negative", r8(-1), VT_UI4, DISP_E_OVERFLOW, nullptr},
      {"UI1 overflow", Make(VT_I4, [](VARIANT& v) { v.lVal = 256; }), VT_UI1, DISP_E_OVERFLOW, nullptr},
      {"I2 from UI2", Make(VT_UI2, [](VARIANT& v) { v.uiVal = 40000; }), VT_I2, DISP_E_OVERFLOW, nullptr},
      {"R4 overflow", r8(1e39), VT_R4, DISP_E_OVERFLOW, nullptr},
      {"NaN to integer", r8(std::nan("")), VT_I8, DISP_E_OVERFLOW, nullptr},
      {"CY overflow", r8(1e300), VT_CY, DISP_E_OVERFLOW, nullptr},
      {"DATE overflow", r8(3e6), VT_DATE, DISP_E_OVERFLOW, nullptr},
      {"UI8 exact from text", Text(u"18446744073709551615"), VT_UI8, S_OK,
       [](const VARIANT& v) { EXPECT_EQ(v.ullVal, UINT64_MAX); }},
      {"I8 overflow from text", Text(u"9223372036854775808"), VT_I8, DISP_E_OVERFLOW, nullptr},
      {"CY rounds half to even", Text(u"1.23465"), VT_CY, S_OK,
       [](const VARIANT& v) { EXPECT_EQ(v.cyVal.int64, 12346); }},
      {"DECIMAL from R8", r8(0.1), VT_DECIMAL, S_OK,
       [](const VARIANT& v) {
         // The shortest decimal form of the double is used, 1 with scale 1, not its long binary
         // expansion.
         EXPECT_EQ(v.decVal.Lo64, 1u);
         EXPECT_EQ(v.decVal.scale, 1);
       }},
      {"DECIMAL from I8", Make(VT_I8, [](VARIANT& v) { v.llVal = -42; }), VT_DECIMAL, S_OK,
       [](const VARIANT& v) {
         // The mantissa holds the magnitude only; the minus is in sign.
         EXPECT_EQ(v.decVal.Lo64, 42u);
         EXPECT_EQ(v.decVal.sign, DECIMAL_NEG);
       }},
      {"BOOL from word", Text(u"true"), VT_BOOL, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.boolVal, VARIANT_TRUE); }},
      {"BOOL from number text", Text(u"0"), VT_BOOL, S_OK,
       [](const VARIANT& v) { EXPECT_EQ(v.boolVal, VARIANT_FALSE); }},
      {"BOOL from R8", r8(0.25), VT_BOOL, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.boolVal, VARIANT_TRUE); }},
      {"DATE from text", Text(u"29.02.2024 23:59:59"), VT_DATE, S_OK,
       [](const VARIANT& v) { EXPECT_NEAR(v.date, 45351.99998842592, 1e-9); }},
      {"DATE from bad text", Text(u"30.02.2024"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
      {"NULL to I4", Make(VT_NULL, [](VARIANT&) {}), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      {"bad target", r8(1), VARTYPE(VT_VARIANT), DISP_E_BADVARTYPE, nullptr},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT src, out;
    VariantInit(&src);
    VariantInit(&out);
    c.source(src);
    ASSERT_EQ(VariantChangeType(&out, &src, 0, c.target), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(out.vt, c.target);
      c.check(out);
    }
    VariantClear(&out);
    VariantClear(&src);
  }
}

TEST_F(VariantChangeTypeTest, AlphaBoolAndInPlaceConversion) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_TRUE;
  // Source and target are the same VARIANT, so the result must be complete before the old value is
  // replaced. With the flag, true becomes a word instead of the -1 seen in the table above.
  ASSERT_EQ(VariantChangeType(&v, &v, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(BstrView(v.bstrVal), u"True");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BOOL), S_OK);  // frees the text in place
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);
}

TEST_F(VariantChangeTypeTest, ByRefSourceIsDereferenced) {
  double d = 1.25;
  VARIANT ref, out;
  VariantInit(&ref);
  VariantInit(&out);
  ref.vt = VT_R8 | VT_BYREF;
  // ref only borrows the address of d, so it owns nothing and is not cleared.
  ref.pdblVal = &d;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrView(out.bstrVal), u"1.25");
  VariantClear(&out);
}

TEST_F(VariantChangeTypeTest, TextFormsRoundTrip) {
  // Covers a value with no exact binary form, a repeating fraction, a very small negative, 16
  // significant digits and a large exponent.
  for (double d : {0.1, 1.0 / 3, -2.5e-300, 123456789012345.6, 1e21}) {
    VARIANT v, t, back;
    VariantInit(&v);
    VariantInit(&t);
    VariantInit(&back);
    v.vt = VT_R8;
    v.dblVal = d;
    ASSERT_EQ(VariantChangeType(&t, &v, 0, VT_BSTR), S_OK);
    ASSERT_EQ(VariantChangeType(&back, &t, 0, VT_R8), S_OK);
    // Must match bit for bit, so the text needs enough digits to identify the double; 1/3 cut to
    // 15 digits would come back different.
    EXPECT_EQ(back.dblVal, d);
    VariantClear(&t);
  }
  VARIANT date, t, back;
  VariantInit(&date);
  VariantInit(&t);
  VariantInit(&back);
  date.vt = VT_DATE;
  // The parts run from year down to second, matching the text 04.07.2031 08:05:09 below.
  date.date = *qiro::com::DateFromParts({2031, 7, 4, 8, 5, 9, 0});
  ASSERT_EQ(VariantChangeType(&t, &date, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrView(t.bstrVal), u"04.07.2031 08:05:09");
  ASSERT_EQ(VariantChangeType(&back, &t, 0, VT_DATE), S_OK);
  // Times of day are rarely exact binary fractions, so a tolerance is used; 1e-9 day is about 0.09
  // ms, far less than a second.
  EXPECT_NEAR(back.date, date.date, 1e-9);
  VariantClear(&t);
}

}  // namespace
