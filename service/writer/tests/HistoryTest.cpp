// Theme refresh, history rows and the statistics reset after good writes,
// against the GIS stand-ins.
#include <gtest/gtest.h>

#include "platform/win32/TestSupport.h"
#include "service/writer/tests/WriterFixture.h"

namespace qiro::service {
namespace {

using gistest::DatabaseLibrary;
using gistest::Export;
using gistest::MapLibrary;
using test::Binding;
using test::Tag;
using Values = std::vector<gisstore::Value>;

// The virtual clock moves only when a test advances it, so time stamps can be compared exactly and
// intervals tested to their last unit. It is global state, so TearDown has to put the real clock
// back.
class HistoryTest : public test::WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    win32::test::UseVirtualClock(2024, 3, 5, 14, 7, 9);
  }
  void TearDown() override {
    win32::test::UseRealClock();
    WriterTest::TearDown();
  }
  // A binding that writes statistics only. Function 3 gives the average, as its "AVG" rows below
  // show. The interval is in the unit of Advance, and one equal to the tag's RefreshRate lets a
  // row through at every write.
  static LayerBinding Stats(int32_t func, int32_t interval) {
    LayerBinding b = Binding(1, u"Value");
    b.WriteOnlyStats = 1;
    b.StatsFunc = func;
    b.StatsWriteInterval = interval;
    return b;
  }
  static std::string Stamp() { return "2024-03-05 14:07:09"; }
};

// The third column holds the 5 or 6 given to Tag, not the TagID of the log line, which is 1 for
// the first tag. The text value has no number, and the last column, the statistic's name, is empty
// for plain values.
TEST_F(HistoryTest, EveryWrittenValueAddsARowWithItsNumberAndText) {
  HistoryOn();
  const int32_t number = AddTag(u"a", Tag(5, {Binding(1, u"Value")}));
  const int32_t text = AddTag(u"b", Tag(6, {Binding(2, u"Label")}));
  Store(number, com::Variant::I4(42));
  Store(text, com::Variant::String(u"открыт"));
  Pass();
  EXPECT_EQ(HistoryRows(), (std::vector<Values>{
                               {int64_t{1}, int64_t{1}, int64_t{5}, 42.0, std::string("42"), Stamp(), std::string()},
                               {int64_t{2}, int64_t{2}, int64_t{6}, {}, std::string("открыт"), Stamp(), std::string()},
                           }));
  EXPECT_EQ(Lines()[0], u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": OK : History OK ");
}

TEST_F(HistoryTest, AnAverageRowFollowsTheIntervalAndResetsTheStatistics) {
  HistoryOn();
  TagConfig tag = Tag(5, {Stats(3, 60000)});
  // Differs from the interval of 60000, so that a row depends on elapsed time alone.
  tag.RefreshRate = 1000;
  const int32_t id = AddTag(u"a", tag);
  // Both values arrive before one pass, which writes their average: (10 + 15) / 2 = 12.5, printed
  // with six decimals. The first row needs no waiting.
  Store(id, com::Variant::I4(10));
  Store(id, com::Variant::I4(15));
  Pass();
  ASSERT_EQ(HistoryRows().size(), 1u);
  EXPECT_EQ(HistoryRows()[0],
            (Values{int64_t{1}, int64_t{1}, int64_t{5}, 12.5, std::string("12.500000"), Stamp(), std::string("AVG")}));
  EXPECT_EQ(store_.FindRecord(id)->statCount, 0);

  // One unit short of the interval: no row is added and the 20 stays in the statistics, so the
  // count is 1.
  win32::test::Advance(59999);
  Store(id, com::Variant::I4(20));
  Pass();
  EXPECT_EQ(HistoryRows().size(), 1u);
  EXPECT_EQ(store_.FindRecord(id)->statCount, 1);

  // Now 60000 have elapsed since the first row, and the average covers the values since the reset:
  // (20 + 30) / 2 = 25.
  win32::test::Advance(1);
  Store(id, com::Variant::I4(30));
  Pass();
  ASSERT_EQ(HistoryRows().size(), 2u);
  EXPECT_EQ(HistoryRows()[1][3], gisstore::Value(25.0));
}

TEST_F(HistoryTest, SkipFailureAndMissingFieldsEachHaveTheirOutcome) {
  struct Case {
    const char* name;
    bool infoField;
    bool noTimeStampField;
    const char16_t* queryName;  // null: the layer's history query
    const char* appendFailure;
    int32_t statsCount;  // count the statistics hold before the pass
    std::u16string piece;
    size_t rows;
    bool reset;
  };
  // The count ends at zero in all five cases, whatever became of the row. A missing time stamp
  // field leaves no trace in the log, while an unknown query adds a 406 line.
  const Case cases[] = {
      {"appended, five fields", false, false, nullptr, nullptr, 2, u" : History OK ", 1, true},
      {"nothing to average", true, false, nullptr, nullptr, 0, u" : History Skip ", 0, true},
      {"refused", true, false, nullptr, "AppendRecord", 2, u" : History FAILED ", 0, true},
      {"no time stamp field", true, true, nullptr, nullptr, 2, u"", 0, true},
      {"no such query", true, false, u"HistoryQueyr", nullptr, 2, u"", 0, true},
  };
  int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.lines.clear();
    // Starts from an empty configuration so that a cleared field or wrong query name does not
    // reach the next case.
    layers_[0].history = {};
    HistoryOn(c.infoField);
    if (c.noTimeStampField) layers_[0].history.FieldTagTimeStamp.clear();
    if (c.queryName) layers_[0].history.QueryName = c.queryName;
    // The tag is added once and reused, so each expected line can say TagID: 1.
    if (!id) id = AddTag(u"a", Tag(5, {Stats(1, 1000)}));
    TagOf(u"a").RefreshRate = 1000;  // a row at every write
    if (c.appendFailure) Export<QiroGisTest_FailNextFn>(DatabaseLibrary(), "QbTest_FailNext")(c.appendFailure, 1, 0);
    // Rows pile up across the cases, so only the difference belongs to this one.
    const size_t before = HistoryRows().size();
    Store(id, com::Variant::I4(3));
    TagValueRecord& record = *store_.FindRecord(id);
    // Must follow Store, which counts the value itself and would otherwise raise the case's count
    // by one.
    record.statCount = c.statsCount;
    Pass();
    const std::vector<std::u16string> lines = Lines();
    ASSERT_EQ(lines.size(), c.queryName ? 2u : 1u);
    EXPECT_EQ(lines[0], u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": OK" + c.piece);
    if (c.queryName) {
      EXPECT_EQ(lines[1], u"406: LayerID: 1: TagID: 1: TagId: 5: BaseID: 2: History query \"HistoryQueyr\" not found");
    }
    EXPECT_EQ(HistoryRows().size() - before, c.rows);
    EXPECT_EQ(record.statCount == 0, c.reset);
  }
  EXPECT_EQ(HistoryRows()[0].size(), 7u);
  EXPECT_EQ(HistoryRows()[0][6], gisstore::Value());  // no info field in the first row
}

// Both bindings share the tag's statistics time. The first one passes and moves it to now, so the
// second finds none of its 60000 elapsed and its line has no history piece, not even "Skip".
TEST_F(HistoryTest, TheSecondStatisticsBindingOfATagWaitsForItsInterval) {
  HistoryOn();
  LayerBinding second = Stats(2, 60000);
  second.QiroID = 2;
  const int32_t id = AddTag(u"a", Tag(5, {Stats(1, 60000), second}));
  Store(id, com::Variant::I4(4));
  Pass();
  EXPECT_EQ(HistoryRows().size(), 1u);
  EXPECT_EQ(Lines()[1], u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": OK");
}

// Layer history stays off here, so the refresh does not depend on it.
TEST_F(HistoryTest, ThemesAreRefreshedForTheWrittenRecord) {
  const int32_t id = AddTag(u"a", Tag(5, {Binding(3, u"Value")}));
  TagOf(u"a").bindings[0].UpdateTheme = true;
  Store(id, com::Variant::I4(1));
  Pass();
  gisstore::LayerFile layer(site_.string());
  const auto log = layer.ThemeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].objectId, 3);
  EXPECT_EQ(log[0].databaseId, 1);
  EXPECT_EQ(log[0].query, "Objects");
  EXPECT_EQ(log[0].field, "Value");
}

TEST_F(HistoryTest, AFailedThemeRefreshIsLoggedAndTheRowStillFollows) {
  HistoryOn();
  const int32_t id = AddTag(u"a", Tag(5, {Binding(3, u"Value")}));
  TagOf(u"a").bindings[0].UpdateTheme = true;
  Export<QiroGisTest_FailNextFn>(MapLibrary(), "QiroLibTest_FailNext")("UpdateRecord", 1, E_FAIL);
  Store(id, com::Variant::I4(1));
  Pass();
  // The record write itself succeeded, so the mark is cleared despite the failed refresh.
  EXPECT_FALSE(store_.FindRecord(id)->updated);
  EXPECT_EQ(HistoryRows().size(), 1u);
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{
                         u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": OK : History OK ",
                         u"403: QlID: 1: TagID: 1: Theme update failed: Unspecified error. theme refresh failed on "
                         u"purpose",
                     }));
}

// Interval and refresh rate are equal, so the interval test cannot be what holds the row back;
// first the layer's switch does, then the binding's. Neither pass resets the statistics, so both
// stored values, 4 and 5, are still counted at the end.
TEST_F(HistoryTest, HistoryOffForTheLayerOrTheBindingWritesNoRowAndKeepsTheStatistics) {
  const int32_t id = AddTag(u"a", Tag(5, {Stats(3, 1000)}));
  TagOf(u"a").RefreshRate = 1000;
  Store(id, com::Variant::I4(4));
  Pass();  // layer history off
  HistoryOn();
  TagOf(u"a").bindings[0].WriteHist = 0;
  Store(id, com::Variant::I4(5));
  Pass();
  EXPECT_TRUE(HistoryRows().empty());
  EXPECT_EQ(store_.FindRecord(id)->statCount, 2);
}

}  // namespace
}  // namespace qiro::service
