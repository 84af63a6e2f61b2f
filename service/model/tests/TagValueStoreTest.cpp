// The tag registry and value store: TagIDs and log lines of registration, the
// statistics by variant type, the store, interval tests and variant arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/com/testing/LiveCountTest.h"
#include "platform/win32/Clock.h"
#include "platform/win32/TestSupport.h"
#include "service/model/ServiceModel.h"
#include "service/model/TagValueStore.h"
#include "service/model/tests/ModelTestSupport.h"

namespace qiro::service {
namespace {

using com::Variant;

using test::CapturedLog;

// BaseID and QueryIndex are the same for every binding, which is why the expected log lines all
// show 1 and 0 there. Tests tell bindings apart by layer, QiroID and field.
LayerBinding Binding(int32_t layerId, int32_t qiroId, std::u16string field) {
  LayerBinding b;
  b.LayerID = layerId;
  b.QiroID = qiroId;
  b.BaseID = 1;
  b.QueryIndex = 0;
  b.FieldName = std::move(field);
  return b;
}

// Each record has its own allocation, so the returned reference stays valid when further servers
// are added and the vector moves its pointers. It ends when the list is cleared.
OpcServerRecord& AddServer(ServerList& servers, ServerType type) {
  if (type == kServerDa)
    servers.push_back(std::make_unique<DaServerRecord>());
  else
    servers.push_back(std::make_unique<UaServerRecord>());
  // Taken after the push, so numbering starts at 1: the second server gets OPCID 2.
  servers.back()->OPCID = int32_t(servers.size());
  return *servers.back();
}

// Sets the configured TagId, which is a different field from the TagID that registration assigns.
// Tags made here all have TagId 1 and still get different TagIDs.
TagConfig PlainTag(LayerBinding binding) {
  TagConfig tag;
  tag.TagId = 1;
  tag.AddBinding(binding);
  return tag;
}

class TagRegistryTest : public ::testing::Test {
 protected:
  // Walks the servers in list order and each server's tags in key order, and this order decides
  // the TagIDs. The map key is passed along as the tag's name.
  void RegisterAll() {
    for (auto& server : servers)
      for (auto& [key, tag] : server->tags) RegisterTag(store, *server, tag, log.Sink(), &key);
  }
  ServiceModel model;
  // The two references point into model, so model has to be declared before them.
  TagStore& store = model.tags;
  ServerList& servers = model.servers;
  CapturedLog log;
};

// Registering a tag twice must leave one number, one value record and one pair of log lines.
TEST_F(TagRegistryTest, ATagIsRegisteredOnce) {
  OpcServerRecord& da = AddServer(servers, kServerDa);
  da.MergeTag(u"Plant.Pump1.Speed", PlainTag(Binding(1, 7, u"Value")));
  // Registration works on the tag inside the server's map, not on a copy: FindTag below has to
  // return this very address.
  TagConfig& tag = da.tags.begin()->second;

  // No key is passed, yet the log line names the tag, so RegisterTag finds the identifier by
  // itself in that case.
  RegisterTag(store, da, tag, log.Sink());
  RegisterTag(store, da, tag, log.Sink());

  EXPECT_EQ(tag.TagID, 1);
  EXPECT_EQ(store.lastTagId, 1);
  ASSERT_EQ(store.values.size(), 1u);
  EXPECT_EQ(store.values[0].TagID, 1);
  // A fresh record holds VT_NULL and is not marked updated until a value is stored.
  EXPECT_EQ(store.values[0].value.Type(), VT_NULL);
  EXPECT_FALSE(store.values[0].updated);
  EXPECT_EQ(&store.FindTag(1).tag(), &tag);
  EXPECT_EQ(&store.FindTag(1).server(), &da);
  EXPECT_EQ(log.Texts(), (std::vector<std::u16string>{
                             u"400: OPCID: 1: Tag identifier: \"Plant.Pump1.Speed\": Register TagID: 1",
                             u"402: TagID: 1: LayerID: 1: Sys: 7: BaseID: 1: QueryIndex: 0: Field: \"Value\": "
                             u"FieldDT: \"\": FieldST: \"\": UpdateTheme: Off: WriteHistory: On",
                         }));
}

TEST_F(TagRegistryTest, AKeyThatNamesAnotherTagDoesNotChangeTheIdentifier) {
  OpcServerRecord& da = AddServer(servers, kServerDa);
  da.MergeTag(u"A", PlainTag(Binding(1, 1, u"F")));
  da.MergeTag(u"B", PlainTag(Binding(1, 2, u"F")));
  // The key belongs to an existing tag, but not to the one being registered. The log must still
  // say B, so a passed key counts only if it leads to the same tag.
  const std::u16string wrong = u"A";
  RegisterTag(store, da, da.tags.at(u"B"), log.Sink(), &wrong);
  EXPECT_EQ(log.Texts().front(), u"400: OPCID: 1: Tag identifier: \"B\": Register TagID: 1");
}

// An array is one tag with one number and one value record. Its elements carry the same TagID and
// are told apart by ElemIndex, while their bindings are logged one by one.
TEST_F(TagRegistryTest, ArrayElementsShareTheArraysTagId) {
  OpcServerRecord& da = AddServer(servers, kServerDa);
  TagConfig array;
  // The configured number 4 has no influence on the TagID, which comes out as 1.
  array.TagId = 4;
  array.isArray = true;
  for (int32_t i = 0; i < 3; ++i) {
    TagConfig element;
    element.kind = kTagKindDaElem;
    element.ElemIndex = i;
    // Gives the elements the QiroIDs 10, 11 and 12, which appear as Sys in the log lines and show
    // that each binding is logged with its own element.
    element.AddBinding(Binding(2, 10 + i, u"Level"));
    array.elements.push_back(element);
  }
  // Set on the middle element only, to prove that the flag is taken from each binding and not from
  // the array.
  array.elements[1].bindings[0].UpdateTheme = true;
  da.MergeTag(u"Tank.Levels", array);
  RegisterAll();

  const TagConfig& tag = da.tags.begin()->second;
  EXPECT_EQ(tag.TagID, 1);
  for (const TagConfig& element : tag.elements) EXPECT_EQ(element.TagID, 1);
  EXPECT_EQ(store.values.size(), 1u);
  EXPECT_EQ(log.Texts(), (std::vector<std::u16string>{
                             u"400: OPCID: 1: Tag identifier: \"Tank.Levels\": Register TagID: 1",
                             u"401: TagID: 1: Register Elem: 0",
                             u"402: TagID: 1: Elem: 0: LayerID: 2: Sys: 10: BaseID: 1: QueryIndex: 0: "
                             u"Field: \"Level\": FieldDT: \"\": FieldST: \"\": UpdateTheme: Off: WriteHistory: On",
                             u"401: TagID: 1: Register Elem: 1",
                             u"402: TagID: 1: Elem: 1: LayerID: 2: Sys: 11: BaseID: 1: QueryIndex: 0: "
                             u"Field: \"Level\": FieldDT: \"\": FieldST: \"\": UpdateTheme: On: WriteHistory: On",
                             u"401: TagID: 1: Register Elem: 2",
                             u"402: TagID: 1: Elem: 2: LayerID: 2: Sys: 12: BaseID: 1: QueryIndex: 0: "
                             u"Field: \"Level\": FieldDT: \"\": FieldST: \"\": UpdateTheme: Off: WriteHistory: On",
                         }));
}

TEST_F(TagRegistryTest, TagIdsRiseAcrossServersAndNameTheKey) {
  OpcServerRecord& da = AddServer(servers, kServerDa);
  OpcServerRecord& ua = AddServer(servers, kServerUa);
  // B is added before A on purpose: the map sorts by key, so A is registered first and gets TagID
  // 1.
  da.MergeTag(u"B", PlainTag(Binding(1, 1, u"F")));
  da.MergeTag(u"A", PlainTag(Binding(1, 2, u"F")));
  TagConfig uaTag = PlainTag(Binding(1, 3, u"F"));
  uaTag.kind = kTagKindUa;
  ua.MergeTag(u"3:1:Line1.Pump.Speed", uaTag);
  RegisterAll();

  EXPECT_EQ(da.tags.at(u"A").TagID, 1);  // key order
  EXPECT_EQ(da.tags.at(u"B").TagID, 2);
  EXPECT_EQ(ua.tags.at(u"3:1:Line1.Pump.Speed").TagID, 3);
  std::vector<std::u16string> registered;
  // Keeps the registration lines and drops the binding lines (402), which do not matter for the
  // order.
  for (const auto& line : log.Texts())
    if (line.rfind(u"400:", 0) == 0) registered.push_back(line);
  EXPECT_EQ(registered, (std::vector<std::u16string>{
                            u"400: OPCID: 1: Tag identifier: \"A\": Register TagID: 1",
                            u"400: OPCID: 1: Tag identifier: \"B\": Register TagID: 2",
                            u"400: OPCID: 2: Tag identifier: \"3:1:Line1.Pump.Speed\": Register TagID: 3",
                        }));
  ASSERT_EQ(store.values.size(), 3u);
  // The record of TagID 3 is the third in the vector; a number beyond the last one given out
  // yields null.
  EXPECT_EQ(store.FindRecord(3), &store.values[2]);
  EXPECT_EQ(store.FindRecord(4), nullptr);
}

// Value records outlive the server records their tags came from, and a number once given out is
// not used again. Clients of the store must therefore expect FindTag to find nothing for a TagID
// that still has a record.
TEST_F(TagRegistryTest, TagsOfRecordsThatWentAreNotFoundAndKeepTheirNumbers) {
  OpcServerRecord& da = AddServer(servers, kServerDa);
  da.MergeTag(u"A", PlainTag(Binding(1, 1, u"F")));
  RegisterAll();
  ASSERT_TRUE(store.FindTag(1));
  // Destroys the server and with it the tag configuration that TagID 1 referred to, so the store
  // must not hand out a reference to it any more.
  model.ClearServers();
  EXPECT_FALSE(store.FindTag(1)) << "the record went, its tag is still found";

  OpcServerRecord& again = AddServer(servers, kServerDa);
  again.MergeTag(u"A", PlainTag(Binding(1, 1, u"F")));
  RegisterAll();
  // The same key on a new server counts as a new tag: numbering goes on from lastTagId, so it gets
  // 2 and not 1.
  EXPECT_EQ(again.tags.at(u"A").TagID, 2);
  EXPECT_EQ(&store.FindTag(2).tag(), &again.tags.at(u"A"));
  // Here the server still exists and only the store's link to its tags is cut. Both value records
  // remain.
  store.ForgetTagConfigs();
  EXPECT_FALSE(store.FindTag(2));
  EXPECT_EQ(store.values.size(), 2u);
}

// ---- statistics ----------------------------------------------------------------

Variant Of(VARTYPE vt, void (*set)(VARIANT&)) {
  // The type is set before the setter fills the matching field. Setters are plain function
  // pointers, so the lambdas passed in cannot capture anything.
  Variant v;
  v->vt = vt;
  set(*v.Get());
  return v;
}

struct StatCase {
  const char* name;
  Variant value;
  // No number means that the value must not be counted at all, which is different from counting it
  // as 0.
  std::optional<double> number;  // none: the statistics stay untouched
};

std::vector<StatCase> StatCases() {
  DECIMAL dec{};
  // The value is Lo64 divided by ten to the power of scale: 125 / 10 = 12.5.
  dec.scale = 1;
  dec.Lo64 = 125;  // 12.5
  Variant decimal;
  decimal->decVal = dec;
  // Must come after the assignment above: a DECIMAL covers the whole VARIANT, including the type
  // field, so copying it in overwrites vt.
  decimal->vt = VT_DECIMAL;
  // Some expected numbers follow from the type: VARIANT_TRUE is -1, a currency is stored in
  // ten-thousandths (12345 is 1.2345), and 2 to the 40th and 60th are exact as doubles. The text
  // 42 could be converted but has no number here, because strings are kept out of the statistics.
  return {
      {"I2", Of(VT_I2, [](VARIANT& v) { v.iVal = -1; }), -1.0},
      {"BOOL true", Of(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), -1.0},
      {"UI2", Of(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; }), 65535.0},
      {"I4", Of(VT_I4, [](VARIANT& v) { v.lVal = -70000; }), -70000.0},
      {"UI4", Of(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; }), 4000000000.0},
      {"R4", Of(VT_R4, [](VARIANT& v) { v.fltVal = 1.5f; }), 1.5},
      {"R8", Of(VT_R8, [](VARIANT& v) { v.dblVal = -2.25; }), -2.25},
      {"DATE", Of(VT_DATE, [](VARIANT& v) { v.date = 45000.5; }), 45000.5},
      {"I8", Of(VT_I8, [](VARIANT& v) { v.llVal = -(1LL << 40); }), -1099511627776.0},
      {"UI8", Of(VT_UI8, [](VARIANT& v) { v.ullVal = 1ULL << 60; }), 1152921504606846976.0},
      {"I1", Of(VT_I1, [](VARIANT& v) { v.cVal = -5; }), -5.0},
      {"UI1", Of(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), 200.0},
      {"INT", Of(VT_INT, [](VARIANT& v) { v.intVal = -3; }), -3.0},
      {"UINT", Of(VT_UINT, [](VARIANT& v) { v.uintVal = 3; }), 3.0},
      {"CY", Of(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 12345; }), 1.2345},
      {"DECIMAL", decimal, 12.5},
      {"EMPTY", Variant(), std::nullopt},
      {"NULL", Of(VT_NULL, [](VARIANT&) {}), std::nullopt},
      {"ERROR", Of(VT_ERROR, [](VARIANT& v) { v.scode = DISP_E_PARAMNOTFOUND; }), std::nullopt},
      {"BSTR", Variant::String(u"42"), std::nullopt},
  };
}

// Each case starts with a new record, so after one counted value the minimum, maximum and sum all
// equal it. This also shows that the first value replaces the initial limits instead of being
// compared with them.
TEST(TagStatisticsTest, NumberOfEachVariantType) {
  for (const StatCase& c : StatCases()) {
    SCOPED_TRACE(c.name);
    TagValueRecord record(1);
    record.value = c.value;
    UpdateTagStatistics(record);
    if (!c.number) {
      EXPECT_EQ(record.statCount, 0);
      continue;
    }
    EXPECT_EQ(record.statCount, 1);
    EXPECT_DOUBLE_EQ(record.statMin, *c.number);
    EXPECT_DOUBLE_EQ(record.statMax, *c.number);
    EXPECT_DOUBLE_EQ(record.statSum, *c.number);
  }
}

// Begins with a counted 10 and then stores only values without a number. Count, minimum, maximum
// and sum must stay as the 10 left them.
TEST(TagStatisticsTest, ValuesWithoutNumberLeaveRunningStatisticsAlone) {
  TagValueRecord record(1);
  record.value = Variant::R8(10);
  UpdateTagStatistics(record);
  for (const StatCase& c : StatCases()) {
    if (c.number) continue;
    record.value = c.value;
    UpdateTagStatistics(record);
  }
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 2);
  // Empties the variant first. It still holds the string of the last case, which would leak if the
  // type were simply overwritten.
  record.value = Variant();
  record.value->vt = VT_ARRAY | VT_R8;
  // From here on the variant owns the array and frees it when the record is destroyed.
  record.value->parray = array;
  UpdateTagStatistics(record);
  EXPECT_EQ(record.statCount, 1);
  EXPECT_EQ(record.statMin, 10);
  EXPECT_EQ(record.statMax, 10);
  EXPECT_EQ(record.statSum, 10);
}

// The conversion accepts more than the statistics do: an empty variant gives 0 and a numeric text
// its number. NULL and ERROR raise, so the statistics have to sort out such types before they
// convert.
TEST(TagStatisticsTest, VariantToDoubleFollowsTheConversion) {
  EXPECT_EQ(VariantToDouble(*Variant().Get()), 0.0);
  EXPECT_EQ(VariantToDouble(*Variant::String(u"2.5").Get()), 2.5);
  EXPECT_THROW(VariantToDouble(*Of(VT_NULL, [](VARIANT&) {}).Get()), com::ComError);
  EXPECT_THROW(VariantToDouble(*Of(VT_ERROR, [](VARIANT&) {}).Get()), com::ComError);
}

// ---- store ---------------------------------------------------------------------

class TagStoreTest : public com::testing::LiveCountTest {
 protected:
  // Makes records for the TagIDs 1 and 2 directly, without servers or tags, since storing a value
  // only needs the record. lastTagId moves along with them and ends at 2.
  void SetUp() override {
    LiveCountTest::SetUp();
    for (int i = 0; i < 2; ++i) store.values.emplace_back(++store.lastTagId);
  }
  void TearDown() override {
    // Frees the values held by the store before the base class finishes; a string still held then
    // would count as alive.
    store = TagStore();
    LiveCountTest::TearDown();
  }
  // Returns a raw VARIANT that nothing cleans up by itself. The tests hand it to StoreTagValue,
  // which clears it.
  static VARIANT Value(VARTYPE vt, void (*set)(VARIANT&)) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    set(v);
    return v;
  }
  static VARIANT Text(const char16_t* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // The text belongs to the returned VARIANT; it is freed when StoreTagValue clears the source.
    v.bstrVal = SysAllocString(text);
    return v;
  }
  TagStore store;
};

TEST_F(TagStoreTest, SuccessiveValuesFeedTheStatistics) {
  const FILETIME t1{1, 0}, t2{2, 0}, t3{3, 0};
  VARIANT r4 = Value(VT_R4, [](VARIANT& v) { v.fltVal = 1.5f; });
  VARIANT ui4 = Value(VT_UI4, [](VARIANT& v) { v.ulVal = 70000; });
  VARIANT i8 = Value(VT_I8, [](VARIANT& v) { v.llVal = 1LL << 40; });
  StoreTagValue(store, 2, &r4, 0xC0, t1);
  StoreTagValue(store, 2, &ui4, 0xC0, t2);
  // This value has another quality than the two before and is counted all the same: quality is
  // stored but does not filter the statistics.
  StoreTagValue(store, 2, &i8, 0x40, t3);

  const TagValueRecord& r = *store.FindRecord(2);
  EXPECT_EQ(r.statCount, 3);
  EXPECT_EQ(r.statMin, 1.5);
  EXPECT_EQ(r.statMax, 1099511627776.0);
  // 1.5, 70000 and 2 to the 40th add up without rounding in a double, so an exact comparison is
  // fine.
  EXPECT_EQ(r.statSum, 1.5 + 70000.0 + 1099511627776.0);
  // The record keeps the last value in its own type; only the statistics work with doubles.
  EXPECT_EQ(r.value.Type(), VT_I8);
  EXPECT_EQ(r.quality, 0x40u);
  EXPECT_EQ(r.timeStamp.dwLowDateTime, 3u);
  EXPECT_TRUE(r.updated);
  EXPECT_FALSE(store.FindRecord(1)->updated);
}

// A NULL value is a normal update: quality and the updated mark are set, and only the statistics
// pass it over.
TEST_F(TagStoreTest, NullIsStoredWithoutError) {
  VARIANT null = Value(VT_NULL, [](VARIANT&) {});
  EXPECT_NO_THROW(StoreTagValue(store, 1, &null, 0x18, FILETIME{}));
  const TagValueRecord& r = *store.FindRecord(1);
  EXPECT_EQ(r.value.Type(), VT_NULL);
  EXPECT_TRUE(r.updated);
  EXPECT_EQ(r.quality, 0x18u);
  EXPECT_EQ(r.statCount, 0);
}

// StoreTagValue takes over the source whatever happens: when the value is stored, when the TagID
// is unknown and when copying fails. Callers must not use or clear the value afterwards.
TEST_F(TagStoreTest, TheSourceIsAlwaysCleared) {
  VARIANT known = Text(u"running");
  StoreTagValue(store, 1, &known, 0xC0, FILETIME{});
  EXPECT_EQ(known.vt, VT_EMPTY);
  EXPECT_EQ(std::u16string(com::BstrView(store.FindRecord(1)->value->bstrVal)), u"running");

  VARIANT unknown = Text(u"lost");
  // There is no record for 99. The call does not raise and adds no record, but the text is still
  // freed.
  StoreTagValue(store, 99, &unknown, 0xC0, FILETIME{});
  EXPECT_EQ(unknown.vt, VT_EMPTY);
  EXPECT_EQ(store.values.size(), 2u);
  EXPECT_FALSE(store.FindRecord(2)->updated);

  // A value that cannot be copied raises, and the source is cleared too.
  VARIANT bad;
  VariantInit(&bad);
  // A reference to a string with no address behind it cannot be copied. Clearing a by-reference
  // variant only resets its type, so nothing is freed here.
  bad.vt = VT_BYREF | VT_BSTR;
  bad.pbstrVal = nullptr;
  EXPECT_THROW(StoreTagValue(store, 2, &bad, 0, FILETIME{}), com::ComError);
  EXPECT_EQ(bad.vt, VT_EMPTY);
}

TEST_F(TagStoreTest, AByReferenceValueOutlivesItsSource) {
  {
    std::vector<double> callbackData{21.5};
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_R8;
    byRef.pdblVal = &callbackData[0];
    StoreTagValue(store, 1, &byRef, 0xC0, FILETIME{});
    // Changes the memory the source pointed to, and the vector is gone right after. The record
    // must hold 21.5 as a plain VT_R8, so the store follows the reference when it copies.
    callbackData[0] = -1;
  }
  const TagValueRecord& r = *store.FindRecord(1);
  EXPECT_EQ(r.value.Type(), VT_R8);
  EXPECT_EQ(r.value->dblVal, 21.5);
  EXPECT_EQ(r.statSum, 21.5);
}

// ---- intervals -----------------------------------------------------------------

class IntervalTest : public ::testing::Test {
 protected:
  // The virtual clock stands still until Advance is called, so two readings in a row are equal and
  // the limits can be tested to the millisecond.
  void SetUp() override { win32::test::UseVirtualClock(2026, 3, 20, 12); }
  void TearDown() override { win32::test::UseRealClock(); }
  static uint64_t Now() {
    FILETIME now;
    win32::GetSystemTimeAsFileTime(&now);
    return win32::FileTimeToU64(now);
  }
};

TEST_F(IntervalTest, ElapsedAtOrAfterTheInterval) {
  FILETIME now{};
  EXPECT_TRUE(IntervalElapsed(0, 60000, now)) << "a previous time of 0 always passes";
  // The call also hands back the time it compared with, so a caller can keep it as the next
  // previous time.
  EXPECT_EQ(win32::FileTimeToU64(now), Now());

  const uint64_t start = Now();
  // An interval of zero or less has always elapsed, even when no time has passed.
  EXPECT_TRUE(IntervalElapsed(start, 0, now));
  EXPECT_TRUE(IntervalElapsed(start, -5, now));
  EXPECT_FALSE(IntervalElapsed(start, 1000, now));
  // With an interval of 1000, 999 ms are not enough; one more millisecond reaches the limit, and
  // reaching it counts.
  win32::test::Advance(999);
  EXPECT_FALSE(IntervalElapsed(start, 1000, now));
  win32::test::Advance(1);
  EXPECT_TRUE(IntervalElapsed(start, 1000, now)) << "exactly equal passes";
  // File times count in steps of 100 ns, 10000 to the millisecond, so 1000 ms are 10,000,000
  // steps.
  EXPECT_EQ(win32::FileTimeToU64(now), start + 1000 * 10000);
}

// ---- variant arrays ------------------------------------------------------------

class VariantArrayTest : public com::testing::LiveCountTest {};

TEST_F(VariantArrayTest, EmptyArray) {
  // Starts out with a number in it, to show that the result replaces what the variant held before.
  Variant out = Variant::I4(1);
  ASSERT_TRUE(MakeVariantArray(*out.Get(), nullptr, 0));
  // 8204 is VT_ARRAY (8192) plus VT_VARIANT (12): an array of variants, even when it has no
  // elements.
  EXPECT_EQ(out.Type(), 8204);
  // Both start with values that would fail the checks, so the calls have to write them. An empty
  // array has an upper bound one below its lower bound: 0 and -1.
  LONG lower = -1, upper = 0;
  SafeArrayGetLBound(out->parray, 1, &lower);
  SafeArrayGetUBound(out->parray, 1, &upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, -1);
}

TEST_F(VariantArrayTest, DeepCopiesOfMixedValues) {
  std::vector<Variant> sources{Variant::R8(2.5), Variant::String(u"MAX"), Variant::I4(7)};
  std::vector<VARIANT> raw;
  // These are bitwise copies that share the text with sources. The sources stay the owners, so the
  // raw values must not be cleared.
  for (auto& s : sources) raw.push_back(*s.Get());
  Variant out;
  ASSERT_TRUE(MakeVariantArray(*out.Get(), raw.data(), 3));
  // If the array had only taken over the pointer, its second element would now refer to freed
  // memory instead of MAX.
  sources[1] = Variant::String(u"changed");  // frees the original text

  VARIANT* elements = nullptr;
  // Locks the array for direct access to its elements. It has to be unlocked again below, before
  // out is destroyed, because a locked array cannot be freed.
  ASSERT_EQ(SafeArrayAccessData(out->parray, reinterpret_cast<void**>(&elements)), S_OK);
  EXPECT_EQ(elements[0].vt, VT_R8);
  EXPECT_EQ(elements[0].dblVal, 2.5);
  EXPECT_EQ(elements[1].vt, VT_BSTR);
  EXPECT_EQ(std::u16string(com::BstrView(elements[1].bstrVal)), u"MAX");
  EXPECT_EQ(elements[2].lVal, 7);
  SafeArrayUnaccessData(out->parray);
}

}  // namespace
}  // namespace qiro::service
