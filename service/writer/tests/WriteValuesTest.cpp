// What the record write hands to the database: types, field lists, dates;
// the history row's numbers and texts, the statistics interval; the login
// in paths and error texts.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/com/ComObject.h"
#include "platform/com/DateTime.h"
#include "platform/com/SafeArray.h"
#include "platform/text/Text.h"
#include "platform/win32/Clock.h"
#include "platform/win32/TestSupport.h"
#include "service/log/LogMessages.h"
#include "service/model/Layers.h"
#include "service/writer/BindingWrite.h"
#include "service/writer/HistoryRow.h"
#include "service/writer/WriteValues.h"

namespace qiro::service {
namespace {

// A binding to record 7 with the value field "Value". An empty `dt` or `st` means that the binding
// has no date or status field.
LayerBinding Fields(std::u16string dt, std::u16string st) {
  LayerBinding b;
  b.QiroID = 7;
  b.FieldName = u"Value";
  b.FieldNameDT = std::move(dt);
  b.FieldNameST = std::move(st);
  return b;
}

// Sets the type and the raw bits separately, for integer types that need no conversion. The
// members of the union overlap, so a narrower type reads the low bytes of `bits`.
com::Variant Of(VARTYPE vt, int64_t bits) {
  com::Variant v;
  v->vt = vt;
  v->llVal = bits;
  return v;
}

// Returns a copy of one item of an array of variants; the copy belongs to the caller and outlives
// the array.
com::Variant Element(const VARIANT& array, LONG index) {
  com::Variant v;
  EXPECT_EQ(SafeArrayGetElement(array.parray, &index, v.Get()), S_OK);
  return v;
}

// IsNumericType decides between the two forms. A numeric value keeps its exact type, even VT_BOOL
// or the unsigned ones; a string or a date goes as ValueText gives it, the date as day.month.year.
TEST(RecordWriteTest, NumbersGoAsTheyAreAndEverythingElseAsItsText) {
  struct Case {
    com::Variant value;
    VARTYPE written;
    std::u16string text;  // for values written as text
  };
  DATE date = *com::DateFromParts({2024, 3, 5, 14, 7, 9});
  com::Variant dateValue;
  dateValue->vt = VT_DATE;
  dateValue->date = date;
  const Case cases[] = {
      {com::Variant::I4(-5), VT_I4, {}},
      {com::Variant::Bool(true), VT_BOOL, {}},
      {Of(VT_UI8, int64_t(0x8000000000000001ull)), VT_UI8, {}},
      {Of(VT_INT, 12), VT_INT, {}},
      {Of(VT_UINT, 13), VT_UINT, {}},
      {com::Variant::R8(0.25), VT_R8, {}},
      {com::Variant::String(u"Насос"), VT_BSTR, u"Насос"},
      {dateValue, VT_BSTR, u"05.03.2024 14:07:09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.Type());
    const bool numeric = IsNumericType(c.value.Type());
    const std::u16string text = ValueText(*c.value.Get());
    // Without a date or status field there is just one field, so the value goes as a scalar and
    // not as an array.
    RecordWriteArguments a = MakeRecordWrite(Fields({}, {}), *c.value.Get(), numeric, text, 0, {});
    EXPECT_EQ(a.logPiece, u"Field \"Value\": ");
    EXPECT_EQ(a.key->vt, VT_I4);
    EXPECT_EQ(a.key->lVal, 7);
    EXPECT_EQ(com::BstrView(a.fields->bstrVal), u"Value");
    // VT_ERROR with DISP_E_PARAMNOTFOUND is how Automation marks an optional argument as left out.
    // The count is only given along with an array.
    EXPECT_EQ(a.count->vt, VT_ERROR);
    EXPECT_EQ(a.count->scode, DISP_E_PARAMNOTFOUND);
    ASSERT_EQ(a.values->vt, c.written);
    if (c.written == VT_BSTR) {
      EXPECT_EQ(com::BstrView(a.values->bstrVal), c.text);
    } else {
      // llVal spans the eight data bytes, so one comparison serves integers, Booleans and doubles
      // alike.
      EXPECT_EQ(a.values->llVal, c.value->llVal);
    }
  }
}

TEST(RecordWriteTest, DateAndStatusFieldsFollowTheValueInOneArray) {
  // POSIX counts the offset westwards, so the minus sign puts the zone two hours ahead of UTC.
  setenv("TZ", "EET-2", 1);  // local time is UTC + 2 hours
  tzset();
  // 2024-03-05 14:07:09.750 UTC
  const FILETIME stamp = win32::U64ToFileTime(133541212297500000ull);
  // Two hours later than the UTC stamp, and 9.750 seconds become 9: the fraction is cut off, not
  // rounded up.
  const DATE local = *com::DateFromParts({2024, 3, 5, 16, 7, 9});
  struct Case {
    std::u16string dt, st, fields;
    std::vector<VARTYPE> types;
  };
  const Case cases[] = {
      {u"Stamp", {}, u"Value\nStamp", {VT_R8, VT_DATE}},
      {{}, u"Status", u"Value\nStatus", {VT_R8, VT_UINT}},
      {u"Stamp", u"Status", u"Value\nStamp\nStatus", {VT_R8, VT_DATE, VT_UINT}},
  };
  const com::Variant value = com::Variant::R8(2.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.fields));
    RecordWriteArguments a = MakeRecordWrite(Fields(c.dt, c.st), *value.Get(), true, u"2.5", 0xC0, stamp);
    EXPECT_EQ(a.logPiece, u"Data: ");
    // Field names are joined by line feeds in the order value, date, status, and the array follows
    // the same order. An item out of place would land in another field.
    EXPECT_EQ(com::BstrView(a.fields->bstrVal), c.fields);
    EXPECT_EQ(a.count->vt, VT_I4);
    // The count must match both the list of names and the array, here 2 or 3.
    EXPECT_EQ(a.count->lVal, LONG(c.types.size()));
    ASSERT_EQ(a.values->vt, VT_ARRAY | VT_VARIANT);
    LONG lb = -1, ub = -1;
    SafeArrayGetLBound(a.values->parray, 1, &lb);
    SafeArrayGetUBound(a.values->parray, 1, &ub);
    // The array starts at 0, so its last index is one less than the count.
    EXPECT_EQ(lb, 0);
    ASSERT_EQ(ub, LONG(c.types.size()) - 1);
    for (LONG i = 0; i <= ub; ++i) EXPECT_EQ(Element(*a.values.Get(), i)->vt, c.types[i]);
    EXPECT_EQ(Element(*a.values.Get(), 0)->dblVal, 2.5);
    if (!c.dt.empty()) {
      EXPECT_EQ(Element(*a.values.Get(), 1)->date, local);
    }
    if (!c.st.empty()) {
      // Status comes last, at index 1 without a date field and at index 2 with one.
      EXPECT_EQ(Element(*a.values.Get(), ub)->uintVal, 0xC0u);
    }
  }
  // A value written as text goes into the array as its text.
  const com::Variant name = com::Variant::String(u"Насос");
  // With `numeric` false the text argument is what goes into the array, in place of the variant.
  RecordWriteArguments t = MakeRecordWrite(Fields(u"Stamp", {}), *name.Get(), false, u"Насос", 0, stamp);
  ASSERT_EQ(Element(*t.values.Get(), 0)->vt, VT_BSTR);
  EXPECT_EQ(com::BstrView(Element(*t.values.Get(), 0)->bstrVal), u"Насос");
  // The time zone belongs to the whole process, so it is set to UTC for the tests that follow.
  setenv("TZ", "UTC0", 1);
  tzset();
}

TEST(RecordWriteTest, ATimeStampBeyondTheDateRangeGivesDateZero) {
  // The largest signed 64-bit file time lies far beyond the year 9999, where DATE ends. The result
  // is a plain 0 and not an error.
  EXPECT_EQ(LocalDate(win32::U64ToFileTime(~0ull >> 1)), 0.0);
}

// Makes a record that carries only the collected statistics; the current value is passed to
// MakeHistoryRowData separately.
TagValueRecord Statistics(int32_t count, double min, double max, double sum) {
  TagValueRecord r(1);
  r.statCount = count;
  r.statMin = min;
  r.statMax = max;
  r.statSum = sum;
  return r;
}

// Statistics are used only when the value is numeric and WriteOnlyStats is set; otherwise
// StatsFunc has no effect, as the second and third cases show. With function 0 the current value 4
// is written, but formatted with six decimals like a statistic.
TEST(HistoryRowTest, NumberTextNameAndCountFollowTheBindingsStatistics) {
  struct Case {
    bool numeric;
    int32_t onlyStats, func;
    bool hasNumber;
    double number;
    std::u16string text, name;
    int32_t count;
  };
  const Case cases[] = {
      {false, 0, 0, false, 0, u"on", u"", 1},
      {false, 1, 3, false, 0, u"on", u"", 1},
      {true, 0, 3, true, 4, u"4", u"", 1},
      {true, 1, 1, true, 10, u"10.000000", u"MIN", 2},
      {true, 1, 2, true, 15, u"15.000000", u"MAX", 2},
      {true, 1, 3, true, 12.5, u"12.500000", u"AVG", 2},
      {true, 1, 0, true, 4, u"4.000000", u"", 1},
  };
  // Two values with minimum 10, maximum 15 and sum 25, so the average is 25 / 2 = 12.5. The
  // current value 4 differs from all of these, which shows where a number came from.
  const TagValueRecord record = Statistics(2, 10, 15, 25);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.numeric << " " << c.onlyStats << " " << c.func);
    LayerBinding b;
    b.WriteOnlyStats = c.onlyStats;
    b.StatsFunc = c.func;
    const com::Variant value = c.numeric ? com::Variant::I4(4) : com::Variant::String(u"on");
    const HistoryRowData row = MakeHistoryRowData(b, *value.Get(), c.numeric, ValueText(*value.Get()), record);
    EXPECT_EQ(row.hasNumber, c.hasNumber);
    // Without a number the row carries only text, so `number` is not checked.
    if (c.hasNumber) {
      EXPECT_EQ(row.number, c.number);
    }
    EXPECT_EQ(row.text, c.text);
    EXPECT_EQ(row.name, c.name);
    EXPECT_EQ(row.count, c.count);
  }
}

TEST(HistoryRowTest, AnAverageOverNoValuesIsTheSumAndCountsZero) {
  LayerBinding b;
  b.WriteOnlyStats = 1;
  b.StatsFunc = 3;
  // A count of 0 must not be divided by. The sum 0 is written as it is, and the current value 1
  // does not take its place.
  const HistoryRowData row = MakeHistoryRowData(b, *com::Variant::I4(1).Get(), true, u"1", Statistics(0, 0, 0, 0));
  EXPECT_EQ(row.count, 0);
  EXPECT_EQ(row.text, u"0.000000");
}

// The interval is inclusive: with 60000 ms set, 59999 ms ago is too early and 60000 ms ago passes.
// When each value is written anyway, the check passes and leaves the stored time alone.
TEST(HistoryRowTest, TheStatisticsIntervalMovesOnlyWhenItElapses) {
  // The virtual clock stands still between calls, so the moved time can be compared for equality.
  win32::test::UseVirtualClock(2024, 3, 5, 14, 0, 0);
  struct Case {
    int32_t onlyStats, interval, refresh;
    uint64_t previousAgoMs;  // 0: never
    bool passed, moved;
  };
  const Case cases[] = {
      {0, 60000, 1000, 10, true, false},      // every value
      {1, 1000, 1000, 10, true, false},       // interval = refresh rate
      {1, 60000, 1000, 0, true, true},        // the first test after loading
      {1, 60000, 1000, 59999, false, false},  // not yet
      {1, 60000, 1000, 60000, true, true},   {1, 0, 1000, 10, true, true},
  };
  FILETIME now{};
  win32::GetSystemTimeAsFileTime(&now);
  const uint64_t nowTicks = win32::FileTimeToU64(now);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.onlyStats << " " << c.interval << " " << c.previousAgoMs);
    LayerBinding b;
    b.WriteOnlyStats = c.onlyStats;
    b.StatsWriteInterval = c.interval;
    TagConfig tag;
    tag.RefreshRate = c.refresh;
    // File times count 100 ns steps, 10000 to the millisecond: 60000 ms are 600000000 steps. Zero
    // stands for a tag whose interval was never tested.
    const uint64_t previous = c.previousAgoMs ? nowTicks - c.previousAgoMs * 10000 : 0;
    tag.statisticsTime = win32::U64ToFileTime(previous);
    // The check also changes the tag: when an interval has run out, it stores the current time as
    // the start of the next. Calling it twice for one value would therefore give two different
    // answers.
    EXPECT_EQ(StatisticsIntervalPassed(b, tag), c.passed);
    EXPECT_EQ(win32::FileTimeToU64(tag.statisticsTime), c.moved ? nowTicks : previous);
  }
  win32::test::UseRealClock();
}

// A layer database of which only the path matters here. It has no real database behind it, so
// GetDatabase gives null and E_NOTIMPL.
class FakeLayerDatabase final : public com::ComObject<ILayerDatabase> {
 public:
  explicit FakeLayerDatabase(std::u16string path) : path_(std::move(path)) {}
  HRESULT raw_GetId(LONG* id) override { return *id = 1, S_OK; }
  // Allocates a new BSTR for each call, which the caller then owns, as COM has it for out
  // parameters.
  HRESULT raw_GetPath(BSTR* path) override { return *path = com::AllocBstr(path_), S_OK; }
  HRESULT raw_GetDisplayName(BSTR* name) override { return *name = com::AllocBstr(u"x"), S_OK; }
  HRESULT raw_GetDatabase(IDatabase** database) override { return *database = nullptr, E_NOTIMPL; }

 private:
  std::u16string path_;
};

// The login goes in only if three things hold: the layer is a server layer, it has a login part,
// and the path starts with the qiro scheme. The scheme is matched in any case but kept as written.
TEST(DatabasePathTest, AServerLayerPutsItsLoginAfterTheSchemeInAnyCase) {
  LayerRecord server;
  server.serverLayer = true;
  server.loginPart = u"op:pw@";
  // Has a login part but is no server layer, so its paths stay as they are.
  LayerRecord plain;
  plain.loginPart = u"op:pw@";
  LayerRecord noLogin;
  noLogin.serverLayer = true;
  struct Case {
    const LayerRecord& layer;
    std::u16string path, expected;
  };
  const Case cases[] = {
      {server, u"qiro://plant/db.sqlite", u"qiro://op:pw@plant/db.sqlite"},
      {server, u"QIRO://plant/db.sqlite", u"QIRO://op:pw@plant/db.sqlite"},
      {server, u"/srv/plant/db.sqlite", u"/srv/plant/db.sqlite"},
      {plain, u"qiro://plant/db.sqlite", u"qiro://plant/db.sqlite"},
      {noLogin, u"qiro://plant/db.sqlite", u"qiro://plant/db.sqlite"},
  };
  for (const Case& c : cases) {
    auto database = com::Make<FakeLayerDatabase>(c.path);
    EXPECT_EQ(DatabasePathWithLogin(*database.Get(), c.layer), c.expected);
  }
}

TEST(DatabasePathTest, ErrorTextsNeverShowTheLayersPassword) {
  LayerRecord layer;
  layer.serverLayer = true;
  layer.loginPart = MakeLoginPart(u"op", u"p@ss:w/rd");
  // Covers the three forms in which the password can turn up: inside the login part, which is
  // masked as a whole, as typed, and percent-encoded.
  EXPECT_EQ(WithoutLogin(u"qiro://" + layer.loginPart + u"plant/x: p@ss:w/rd and p%40ss%3Aw%2Frd", layer),
            u"qiro://***plant/x: *** and ***");
  LayerRecord star;
  star.serverLayer = true;
  // The mask itself contains this password, so the search has to go on behind the inserted text;
  // starting over would find a match each time.
  star.loginPart = MakeLoginPart(u"op", u"*");
  const std::u16string masked = WithoutLogin(u"a * b", star);  // a password like the mask ends too
  EXPECT_TRUE(masked.starts_with(u"a ***") && masked.ends_with(u"*** b")) << text::Utf16ToUtf8(masked);
  LayerRecord windows;
  windows.serverLayer = true;
  windows.loginPart = kWindowsLoginPart;
  // With kWindowsLoginPart nothing is masked, and the text comes back unchanged.
  EXPECT_EQ(WithoutLogin(u"qiro://$dembf$@plant/x", windows), u"qiro://$dembf$@plant/x");
}

TEST(LogLineTest, LongLinesAreCutToTheirBuffer) {
  // 300 characters are cut to 263, while a line that fits is returned unchanged.
  EXPECT_EQ(BoundedLine(std::u16string(300, u'x')).size(), 263u);
  EXPECT_EQ(BoundedLine(u"short"), u"short");
}

}  // namespace
}  // namespace qiro::service
