// The write pass against the GIS stand-ins: records, log lines, marks,
// arrays, failures and the database library's single load.
#include <gtest/gtest.h>

#include "platform/com/SafeArray.h"
#include "platform/win32/TestSupport.h"
#include "service/writer/BindingWrite.h"
#include "service/writer/tests/WriterFixture.h"

namespace qiro::service {
namespace {

using gistest::DatabaseLibrary;
using gistest::Export;
using gistest::MapLibrary;
using test::Binding;
using test::Tag;
using Values = std::vector<gisstore::Value>;

// Adds nothing to WriterTest but a suite name of its own and a base for ArrayWriteTest. The tests
// share one path: register a tag, store a value, which marks its record, run Pass, then check the
// row read back from the database file, the record's mark and the log lines. Log lines pile up
// over passes until a test clears them.
class WritePassTest : public test::WriterTest {};

// Arms a single failure in the database library through its exported test hook. With S_OK the call
// answers "not done" and the pass logs a 403 line; with a failure code such as E_FAIL it raises,
// and the pass logs a 405 line.
void QbFailNext(const char* operation, int32_t hr) {
  Export<QiroGisTest_FailNextFn>(DatabaseLibrary(), "QbTest_FailNext")(operation, 1, hr);
}

TEST_F(WritePassTest, AMarkedValueFillsValueDateAndStatusFieldsAndLosesItsMark) {
  const int32_t id = AddTag(u"a", Tag(5, {Binding(2, u"Value", u"Stamp", u"Status")}));
  Store(id, com::Variant::R8(12.5), 0xC0);
  Pass();
  // The row comes in query order: Sys, Value, Stamp, Status, Label. The stored stamp is
  // 14:07:09.250, and the fraction is gone in what is read back. Label stays empty because no
  // binding names it.
  EXPECT_EQ(ObjectRow(2), (Values{int64_t{2}, 12.5, std::string("2024-03-05 14:07:09"), int64_t{0xC0}, {}}));
  EXPECT_FALSE(store_.FindRecord(id)->updated);
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Data: OK"}));

  Pass();  // nothing new arrived
  // The log was not cleared in between, so a count of 1 means that the second pass logged nothing.
  EXPECT_EQ(Lines().size(), 1u);
}

// One tag goes through the cases while its binding is swapped. Neighbouring cases fail in
// different ways, so the folding of repeated failures never hides a line here.
TEST_F(WritePassTest, EveryOutcomeHasItsLine) {
  struct Case {
    const char* name;
    LayerBinding binding;
    const char* qbFailure;  // refused ("not done") by the database library
    std::u16string line;
    bool written;
  };
  // Each broken binding is a complete one with a single reference pointing at nothing: layer 7,
  // database 9 or query 4 of a site that has none of them. Record 99 in the table below does the
  // same for the key.
  LayerBinding noLayer = Binding(1, u"Value");
  noLayer.LayerID = 7;
  LayerBinding noDatabase = Binding(1, u"Value");
  noDatabase.BaseID = 9;
  LayerBinding noQuery = Binding(1, u"Value");
  noQuery.QueryIndex = 4;
  const Case cases[] = {
      {"written", Binding(1, u"Value"), nullptr, u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": OK",
       true},
      {"no layer", noLayer, nullptr, u"403: QlID: 7: TagID: 1: Write data failed: no layer with LayerID 7", false},
      {"no database", noDatabase, nullptr, u"403: QlID: 1: TagID: 1: Write data failed: no database with BaseID 9",
       false},
      {"not opened", Binding(1, u"Value"), "Open",
       u"403: QlID: 1: TagID: 1: DB: Error: 0x80041007 \"open refused on purpose\": ", false},
      {"no query", noQuery, nullptr, u"403: QlID: 1: TagID: 1: DB: OK: Query open: FALSE", false},
      {"no record", Binding(99, u"Value"), nullptr,
       u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": Error: 0x80041002 \"no record with that key in "
       u"Objects\": ",
       false},
      {"refused", Binding(1, u"Value", u"Stamp"), "WriteRecord",
       u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Data: Error: 0x80041007 \"record write refused on purpose\": ",
       false},
  };
  int32_t tagId = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.lines.clear();
    // Registered once only, so that the expected lines can all name TagID 1.
    if (!tagId) tagId = AddTag(u"a", Tag(5, {}));
    // Changes the registered tag in place; the next pass reads the new binding without another
    // registration.
    TagOf(u"a").bindings = {c.binding};
    if (c.qbFailure) QbFailNext(c.qbFailure, S_OK);
    // Stored anew for each case, because a case that wrote has cleared the mark and a pass would
    // skip the record.
    Store(tagId, com::Variant::I4(3));
    Pass();
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{c.line}));
    // The mark is the retry flag: it goes when the value was written and stays when it was not.
    EXPECT_EQ(store_.FindRecord(tagId)->updated, !c.written);
  }
}

// A locked database is tried once per pass; its other records keep their
// marks without a wait and without a line each, and are all written once
// the lock is gone.
TEST_F(WritePassTest, ALockedDatabaseIsTriedOncePerPassAndItsRecordsWaitForTheNext) {
  std::vector<int32_t> ids;
  for (int32_t sys = 1; sys <= 3; ++sys) {
    ids.push_back(AddTag(u"tag" + std::u16string(1, char16_t(u'0' + sys)), Tag(5, {Binding(sys, u"Value")})));
    Store(ids.back(), com::Variant::R8(sys * 1.5));
  }
  // Finds the file behind BaseID 1, so that the lock below is taken on the very database the
  // bindings write to.
  gisstore::LayerFile layer(site_.string());
  auto lock = std::make_unique<gisstore::Database>(layer.DatabaseFilePath(*layer.DatabaseById(1)),
                                                   gisstore::Database::Mode::OpenExisting);
  // Takes SQLite's write lock at once without changing anything. The writer can still open the
  // database and its query, so the failure shows up only at the field write.
  lock->Exec("BEGIN IMMEDIATE");
  // Both passes must log the same two lines: unlike a broken binding, a lock is not folded as a
  // repeated failure.
  for (int pass = 0; pass < 2; ++pass) {
    log_.lines.clear();
    Pass();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // A find anchored at position 0 is a prefix check. The text after the quote is the database's
    // own message and is left open.
    EXPECT_EQ(lines[0].rfind(u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": Error: 0x80041008 \"", 0),
              0u)
        << text::Utf16ToUtf8(lines[0]);
    // Of the three marked records the first was tried and failed, which leaves 2 that were not
    // tried.
    EXPECT_EQ(lines[1], u"403: QlID: 1: BaseID: 1: Database locked: 2 records left for the next pass");
    for (int32_t id : ids) EXPECT_TRUE(store_.FindRecord(id)->updated);
  }
  // Closing the connection ends its open transaction, and with it the lock.
  lock.reset();
  log_.lines.clear();
  Pass();
  // One success line for each record, with no extra line about the passes that failed.
  EXPECT_EQ(Lines().size(), 3u);
  for (int32_t sys = 1; sys <= 3; ++sys) EXPECT_EQ(ObjectRow(sys)[1], gisstore::Value{sys * 1.5});
  for (int32_t id : ids) EXPECT_FALSE(store_.FindRecord(id)->updated);
}

// A binding that keeps failing logs its line once; the repeats are counted
// and the count goes out when the failure changes, when the binding
// recovers, when the fold ends (the stop), and once an hour while it lasts.
TEST_F(WritePassTest, ARepeatedFailureIsLoggedOnceWithItsCount) {
  // A virtual clock lets the test step over the reminder interval without waiting.
  win32::test::UseVirtualClock(2024, 3, 5, 14, 7, 9);
  // The clock is shared by the whole process, so the destructor puts the real one back however the
  // test ends.
  struct RealClockAfter {
    ~RealClockAfter() { win32::test::UseRealClock(); }
  } realClockAfter;
  LayerBinding broken = Binding(1, u"Value");
  broken.BaseID = 9;
  const int32_t id = AddTag(u"a", Tag(5, {broken}));
  const std::u16string failed = u"403: QlID: 1: TagID: 1: Write data failed: no database with BaseID 9";
  // Stores a value before each pass so that the record is marked even after a successful write,
  // and returns the lines of that pass alone. It has to stand above the alias `Lines`: below it,
  // `Lines()` would make an empty vector instead of calling the fixture's method.
  auto pass = [&] {
    log_.lines.clear();
    Store(id, com::Variant::I4(41));
    Pass();
    return Lines();
  };
  using Lines = std::vector<std::u16string>;
  EXPECT_EQ(pass(), Lines{failed});
  EXPECT_EQ(pass(), Lines{});
  EXPECT_EQ(pass(), Lines{});
  win32::test::Advance(RepeatedFailures::kReminderMs);
  // The count includes the pass that reports it: the first pass logged the line, the second and
  // third were folded, and this fourth makes 3.
  EXPECT_EQ(pass(), Lines{failed + u" (repeated 3 times)"});
  // The reminder set the count back to zero, so this pass is repeat number 1 of the next count.
  EXPECT_EQ(pass(), Lines{});

  LayerBinding noQueryBinding = Binding(1, u"Value");
  noQueryBinding.QueryIndex = 4;
  TagOf(u"a").bindings[0] = noQueryBinding;  // another failure
  const std::u16string noQuery = u"403: QlID: 1: TagID: 1: DB: OK: Query open: FALSE";
  // The old failure's count goes out before the new failure's line, which keeps the log in order
  // of events.
  EXPECT_EQ(pass(), (Lines{failed + u" (repeated 1 times)", noQuery}));
  EXPECT_EQ(pass(), Lines{});

  TagOf(u"a").bindings[0] = Binding(1, u"Value");  // mended
  // Recovery also closes the fold first, with the one repeat from the pass before, and then logs
  // the success.
  EXPECT_EQ(pass(), (Lines{noQuery + u" (repeated 1 times)",
                           u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": OK"}));
  TagOf(u"a").bindings[0] = broken;  // fails anew: logged at once
  // The success ended the earlier fold, so the same text counts as new and carries no number.
  EXPECT_EQ(pass(), Lines{failed});
  EXPECT_TRUE(store_.FindRecord(id)->updated);

  EXPECT_EQ(pass(), Lines{});
  log_.lines.clear();
  // Without this call the repeat counted just above would be lost, since counts otherwise go out
  // only from a later pass.
  failures_.EndAll(log_.Sink());  // the service stops
  EXPECT_EQ(log_.Texts(), Lines{failed + u" (repeated 1 times)"});
  EXPECT_EQ(pass(), Lines{failed}) << "a fold that ended starts again";
}

TEST_F(WritePassTest, TheFirstOfTwoBindingsFailsAndTheSecondWrites) {
  LayerBinding broken = Binding(1, u"Value");
  broken.BaseID = 9;
  const int32_t id = AddTag(u"a", Tag(5, {broken, Binding(3, u"Value")}));
  Store(id, com::Variant::I4(41));
  Pass();
  // One binding that wrote is enough to clear the mark, so the broken one is not tried again for
  // this value.
  EXPECT_FALSE(store_.FindRecord(id)->updated);
  // The integer 41 reads back as a double because the Value column is one.
  EXPECT_EQ(ObjectRow(3)[1], gisstore::Value(41.0));
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{
                         u"403: QlID: 1: TagID: 1: Write data failed: no database with BaseID 9",
                         u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": OK",
                     }));
}

TEST_F(WritePassTest, BindingsThatLackAPartWriteNothingAndLogNothing) {
  // Starts from a complete binding and changes one part, so each case shows that the lack of that
  // part alone stops the write.
  auto with = [](auto change) {
    LayerBinding b = Binding(1, u"Value");
    change(b);
    return b;
  };
  const std::vector<LayerBinding> bindings = {
      with([](LayerBinding& b) { b.QueryIndex = -1; }), with([](LayerBinding& b) { b.BaseID = 0; }),
      with([](LayerBinding& b) { b.QiroID = 0; }), with([](LayerBinding& b) { b.FieldName.clear(); })};
  const int32_t id = AddTag(u"a", Tag(5, bindings));
  // This binding is complete; what stops it is the tag's own TagId of 0.
  const int32_t undocumented = AddTag(u"b", Tag(0, {Binding(1, u"Value")}));  // TagId 0
  Store(id, com::Variant::I4(1));
  Store(undocumented, com::Variant::I4(1));
  Pass();
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(store_.FindRecord(id)->updated);
  // The site's records are created with their key only, so an empty Value shows that nothing
  // reached record 1.
  EXPECT_EQ(ObjectRow(1)[1], gisstore::Value());
}

TEST_F(WritePassTest, ANullValueStaysMarkedAndIsNeverWritten) {
  const int32_t id = AddTag(u"a", Tag(5, {Binding(1, u"Value")}));
  com::Variant null;
  null->vt = VT_NULL;
  Store(id, null);
  Pass();
  // A second pass shows that the leftover mark leads neither to a write nor to a line later on.
  Pass();
  EXPECT_TRUE(store_.FindRecord(id)->updated);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(WritePassTest, ARecordWhoseWriteRaisesDoesNotHoldUpTheNext) {
  const int32_t first = AddTag(u"a", Tag(5, {Binding(1, u"Value")}));
  const int32_t second = AddTag(u"b", Tag(6, {Binding(2, u"Value")}));
  Store(first, com::Variant::I4(10));
  Store(second, com::Variant::I4(20));
  // Fails one call only, so it hits the first record's write and leaves the second's alone.
  QbFailNext("WriteRecord", E_FAIL);
  Pass();
  EXPECT_TRUE(store_.FindRecord(first)->updated);
  EXPECT_FALSE(store_.FindRecord(second)->updated);
  EXPECT_EQ(ObjectRow(2)[1], gisstore::Value(20.0));
  // One 405 line for the record that raised and one 403 line for the record that was written.
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Lines()[0], u"405: TagID: 1: Unspecified error. record write failed on purpose");

  Pass();  // the next pass writes it
  EXPECT_FALSE(store_.FindRecord(first)->updated);
  EXPECT_EQ(ObjectRow(1)[1], gisstore::Value(10.0));
}

TEST_F(WritePassTest, WithoutTheDatabaseLibraryThePassEndsAndTheLibraryIsTriedOnce) {
  int loads = 0;
  // This loader counts its calls and finds no library. It ignores the log sink, so a line in the
  // log could only come from the pass itself.
  GisDatabaseLibrary missing([&loads](const LogSink&) {
    ++loads;
    return com::ComPtr<IDatabaseRoot>();
  });
  WriteContext context{layers_, mapLibrary_, missing, store_, log_.Sink()};
  const int32_t first = AddTag(u"a", Tag(5, {Binding(1, u"Value")}));
  const int32_t second = AddTag(u"b", Tag(6, {Binding(2, u"Value")}));
  Store(first, com::Variant::I4(10));
  Store(second, com::Variant::I4(20));
  // Two passes over two marked records would give four chances to load; the single load shows that
  // the failed attempt is remembered.
  WritePendingValues(context);
  WritePendingValues(context);
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(store_.FindRecord(first)->updated);
  EXPECT_TRUE(store_.FindRecord(second)->updated);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(WritePassTest, TheRealLoaderLogsAMissingLibraryInsteadOfShowingABox) {
  GisDatabaseLibrary missing(DatabaseLibraryLoader(u"NoSuchQb.dll"));
  EXPECT_EQ(missing.Root(log_.Sink()), nullptr);
  ASSERT_EQ(Lines().size(), 1u);
  // Only the start is compared, since the text after the file name is not fixed by the test.
  EXPECT_EQ(Lines()[0].rfind(u"Failed to load library: NoSuchQb.dll", 0), 0u) << text::Utf16ToUtf8(Lines()[0]);
}

// An array tag whose elements 0 and 2 are bound to records 1 and 3.
class ArrayWriteTest : public WritePassTest {
 protected:
  // The tag itself has no bindings; they sit on its elements. ElemIndex, not the position in
  // `elements`, says which array item an element takes: the second entry has index 2 and is bound
  // to record 3.
  int32_t AddArrayTag() {
    TagConfig tag;
    tag.TagId = 5;
    tag.isArray = true;
    for (int32_t index : {0, 2}) {
      TagConfig element = Tag(10 + index, {Binding(1 + index, u"Value")});
      element.kind = kTagKindDaElem;
      element.ElemIndex = index;
      tag.elements.push_back(element);
    }
    return AddTag(u"array", tag);
  }
  // Builds a one-dimensional array of type `vt` whose first index is `lb`. Each number starts as a
  // double and is converted to the element type, so one helper serves VT_R8, VT_I4 and VT_VARIANT.
  static com::Variant Array(VARTYPE vt, LONG lb, std::vector<double> values) {
    com::Variant v;
    SAFEARRAY* array = SafeArrayCreateVector(vt, lb, ULONG(values.size()));
    for (LONG i = 0; i < LONG(values.size()); ++i) {
      LONG at = lb + i;
      com::Variant item = com::Variant::R8(values[i]);
      if (vt == VT_VARIANT) {
        // For an array of variants the element is the VARIANT itself, so its own address is
        // passed.
        SafeArrayPutElement(array, &at, item.Get());
      } else {
        VariantChangeType(item.Get(), item.Get(), 0, vt);
        // For plain numbers the call wants the address of the data. The members of the union share
        // one address, so that of llVal fits them all; a string type would need its pointer passed
        // instead.
        SafeArrayPutElement(array, &at, &item->llVal);
      }
    }
    // From here the variant owns the array; SafeArrayPutElement stored copies, so the items can
    // go.
    v->vt = VT_ARRAY | vt;
    v->parray = array;
    return v;
  }
};

TEST_F(ArrayWriteTest, BoundElementsAreWrittenFromTheArraysLowerBoundOn) {
  const int32_t id = AddArrayTag();
  Store(id, Array(VT_R8, 1, {1.5, 2.5, 3.5}));
  Pass();
  // ElemIndex counts from the lower bound: with bound 1, index 0 is the item at 1 (1.5) and index
  // 2 the item at 3 (3.5). The 2.5 between them has no binding, so record 2 stays empty.
  EXPECT_EQ(ObjectRow(1)[1], gisstore::Value(1.5));
  EXPECT_EQ(ObjectRow(2)[1], gisstore::Value());
  EXPECT_EQ(ObjectRow(3)[1], gisstore::Value(3.5));
  EXPECT_FALSE(store_.FindRecord(id)->updated);
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{
                         u"403: QlID: 1: TagID: 1: Elem: 0: DB: OK: Query: OK: Field \"Value\": OK",
                         u"403: QlID: 1: TagID: 1: Elem: 2: DB: OK: Query: OK: Field \"Value\": OK",
                     }));
  // The pass must leave the stored array as it was, with its type and its bounds 1 to 3.
  const VARIANT& stored = *store_.FindRecord(id)->value.Get();
  LONG lb = 0, ub = 0;
  SafeArrayGetLBound(stored.parray, 1, &lb);
  SafeArrayGetUBound(stored.parray, 1, &ub);
  EXPECT_EQ(stored.vt, VT_ARRAY | VT_R8);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 3);
}

TEST_F(ArrayWriteTest, ArraysThatCannotBeSplitStayMarked) {
  const int32_t id = AddArrayTag();
  // An array of variants is not taken apart: nothing is written or logged, and the mark stays.
  Store(id, Array(VT_VARIANT, 0, {1, 2, 3}));
  Pass();
  EXPECT_TRUE(store_.FindRecord(id)->updated);
  EXPECT_TRUE(Lines().empty());

  Store(id, Array(VT_R8, 0, {1}));  // no element 2: element 0 is enough
  Pass();
  EXPECT_FALSE(store_.FindRecord(id)->updated);
}

TEST_F(ArrayWriteTest, AnArrayForAPlainTagIsRefusedAtEveryPass) {
  const int32_t id = AddTag(u"a", Tag(5, {Binding(1, u"Value")}));
  Store(id, Array(VT_R8, 0, {1, 2}));
  Pass();
  Pass();
  EXPECT_TRUE(store_.FindRecord(id)->updated);
  // The line appears once for each pass: the folding of repeated failures does not cover these 405
  // lines.
  EXPECT_EQ(Lines(), (std::vector<std::u16string>(2, u"405: TagID: 1: Type mismatch.")));
}

TEST_F(ArrayWriteTest, AnElementWriteThatFailsDoesNotUndoTheOthers) {
  const int32_t id = AddArrayTag();
  // Position 1 in `elements` is the element with ElemIndex 2, so the write of the 9 fails and that
  // of the 7 goes through.
  TagOf(u"array").elements[1].bindings[0].QiroID = 99;  // no such record
  Store(id, Array(VT_I4, 0, {7, 8, 9}));
  Pass();
  EXPECT_EQ(ObjectRow(1)[1], gisstore::Value(7.0));
  EXPECT_FALSE(store_.FindRecord(id)->updated);
}

// A server layer: "qiro://plant/..." opens only with the account's login.
TEST_F(WritePassTest, AServerLayersDatabaseOpensWithTheLayersLogin) {
  MakeSite((home_ / "servers/plant/works.qlayer").string());
  AddAccountLine(gisstore::MakePasswordAccountLine("op", "s3:cr@t"));
  LayerRecord server;
  server.serverLayer = true;
  // The password holds ":" and "@", which also separate the parts of a login, so the login only
  // works if MakeLoginPart escapes them.
  server.loginPart = MakeLoginPart(u"op", u"s3:cr@t");
  server.path = InsertLoginPart(u"qiro://plant/works.qlayer", server.loginPart);
  // Replaces the local layer from SetUp. The new one has to be opened again, and it gets LayerID
  // 1, which the binding names.
  layers_.clear();
  AddLayer(layers_, server);
  OpenLayers();
  const int32_t id = AddTag(u"a", Tag(5, {Binding(2, u"Value")}));
  Store(id, com::Variant::I4(77));
  Pass();
  EXPECT_FALSE(store_.FindRecord(id)->updated);
  // Success is read from the mark and the last line, because ObjectRow looks into the fixture's
  // own site and not into this one.
  EXPECT_EQ(Lines().back(), u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": OK");
}

}  // namespace
}  // namespace qiro::service
