// The OPC UA callbacks and the end of a synchronous read, driven directly
// for a record whose client is never connected, and for no record (a
// client that closes).
#include <gtest/gtest.h>

#include <string>

#include "platform/com/Memory.h"
#include "service/sources/UaSource.h"
#include "service/sources/tests/SourceFixture.h"

namespace qiro::service {
namespace {

using opcua::DataValue;
using opcua::StatusCode;
namespace status = opcua::status;

// Builds a present value. The status stays unset unless one is given, so a plain Value(x) stands
// for an answer whose server sent no status of its own; the cases below expect such a value to be
// stored with quality 0.
DataValue Value(opcua::Variant v, std::optional<StatusCode> s = std::nullopt) {
  DataValue dv;
  dv.value = std::move(v);
  dv.hasValue = true;
  // The comma joins both assignments under the one if: the flag and the code are set together or
  // not at all.
  if (s) dv.hasStatus = true, dv.status = *s;
  return dv;
}

DataValue NoValue() { return {}; }

// An answer to a read of a record's client (`known`, else of one that is
// closing) and what it leaves: a stored value, the log line (none: "").
struct ReadAnswerCase {
  const char* what;
  bool known;
  // The status of the read as a whole. The value may carry a status of its own, and the two can
  // differ: a Good read can bring an Uncertain value.
  StatusCode status;
  DataValue value;
  bool stored;
  std::string line;
};

// An empty line means that nothing at all was logged, so it becomes an empty list. A list holding
// one empty string would not equal an empty log.
std::vector<std::string> LinesOf(const ReadAnswerCase& c) {
  return c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line};
}

// Gives each test one server record with one subscribed tag. The expected log lines are written
// out with OPCID 1 and TagID 1, so a server or tag added earlier in SetUp would break them.
class UaCallbacksTest : public test::SourceFixture {
 protected:
  void SetUp() override {
    SourceFixture::SetUp();
    record_ = &AddUaServer("opc.tcp://127.0.0.1:1/UA/None");
    tagId_ = AddTag(*record_, u"3:1:Plant.Int32", kSubscribe);
    // The connection is made by hand because no test here connects. It owns the client that
    // client_ points to, so client_ holds only until record_->connection is replaced.
    record_->connection = std::make_unique<UaConnection>(svc_.sourceParts(), *record_);
    client_ = &UaConnectionOf(*record_)->client();
  }

  // Dereferences the lookup without a check, so the tag must have a record in the model; AddTag in
  // SetUp comes first for that reason.
  const TagValueRecord& Stored() { return *svc_.model.tags.FindRecord(tagId_); }

  UaServerRecord* record_ = nullptr;
  opcua::Client* client_ = nullptr;
  int32_t tagId_ = 0;
};

TEST_F(UaCallbacksTest, TheClientsCallbacksReachItsRecord) {
  EXPECT_EQ(UaConnectionOf(*record_)->record(), record_);
  record_->subscriptionId = 12;
  ASSERT_TRUE(client_->config().subscriptionInactivityCallback);
  // Called through the client's own configuration, not as a free function: this shows that the
  // client finds its way back to record_, whose subscription id drops from 12 to 0.
  client_->config().subscriptionInactivityCallback(*client_, 12);
  EXPECT_EQ(record_->subscriptionId, 0u);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"309: OPCID: 1: Inactivity SubID: 12"});
}

// A Bad status replaces the value: the byte 5 arrives with BadSensorFailure, and the tag ends up
// VT_EMPTY with that status code as its quality. Without a record the line shows OPCID -1 and
// nothing is stored.
TEST_F(UaCallbacksTest, DataChangesAreStoredWithQualityAndArrivalTime) {
  struct Case {
    const char* what;
    bool known;
    DataValue value;
    bool stored;
    VARTYPE vt;
    uint32_t quality;
    std::string line;
  } cases[] = {
      {"Int32", true, Value(int32_t(-7)), true, VT_INT, 0, "304: OPCID: 1: SubID: 7: TagID: 1 "},
      {"Byte with Bad status", true, Value(uint8_t(5), status::BadSensorFailure), true, VT_EMPTY,
       status::BadSensorFailure, "304: OPCID: 1: SubID: 7: TagID: 1 "},
      {"no value", true, NoValue(), false, 0, 0, "304: OPCID: 1: SubID: 7: TagID: 1 : NoData"},
      {"unknown client", false, Value(1.5), false, 0, 0, "304: OPCID: -1: SubID: 7: TagID: 1 "},
  };
  for (const Case& c : cases) {
    // Moves the test clock on, so that a time stamp left by the case before cannot pass for this
    // one's.
    win32::test::Advance(1000);
    // Cleared for each case, since a value stored by an earlier one would leave it true.
    svc_.model.tags.FindRecord(tagId_)->updated = false;
    UaDataChangeCallback(svc_.sourceParts(), c.known ? record_ : nullptr, 7, tagId_, c.value);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{c.line}) << c.what;
    EXPECT_EQ(Stored().updated, c.stored) << c.what;
    // The type and quality of a case that stores nothing are fillers; the tag still holds what an
    // earlier case left.
    if (!c.stored) continue;
    EXPECT_EQ(Stored().value.Type(), c.vt) << c.what;
    EXPECT_EQ(Stored().quality, c.quality) << c.what;
    FILETIME now;
    win32::GetSystemTimeAsFileTime(&now);
    EXPECT_EQ(win32::FileTimeToU64(Stored().timeStamp), win32::FileTimeToU64(now)) << c.what;
  }
}

TEST_F(UaCallbacksTest, ReadResponses) {
  const ReadAnswerCase cases[] = {
      // The server's id stays on every line of its record.
      {"BadTimeout", true, status::BadTimeout, NoValue(), false,
       "306: OPCID: 1: TagID: 1: ReqID: 9: : NoData: BadTimeout"},
      {"value", true, status::Good, Value(std::string("Насос")), true, "306: OPCID: 1: TagID: 1: ReqID: 9 "},
      {"no value", true, status::Good, NoValue(), false, "306: OPCID: 1: TagID: 1: ReqID: 9 : NoData"},
      // A client without a record is one that closes: late answers go without a line.
      {"unknown client", false, status::Good, Value(2.5), false, ""},
      {"unknown client, closed", false, status::BadConnectionClosed, NoValue(), false, ""},
  };
  for (const ReadAnswerCase& c : cases) {
    svc_.model.tags.FindRecord(tagId_)->updated = false;
    UaReadResponseCallback(svc_.sourceParts(), c.known ? record_ : nullptr, tagId_, 9, c.status, c.value);
    EXPECT_EQ(TakeLog(), LinesOf(c)) << c.what;
    EXPECT_EQ(Stored().updated, c.stored) << c.what;
  }
  // Still the value of the second case, as the cases after it store nothing. The UTF-8 text has
  // become a UTF-16 BSTR.
  EXPECT_EQ(com::BstrView(Stored().value->bstrVal), u"Насос");
}

TEST_F(UaCallbacksTest, OnlyAGoodSynchronousReadIsStoredWithQualityZero) {
  const TagConfig& tag = record_->tags.begin()->second;
  // The Uncertain read goes first, while updated is still false from the set-up. After the Good
  // one the flag would be true, and the check that nothing was stored would fail.
  FinishUaSyncRead(svc_.sourceParts(), *record_, tag.TagID, status::UncertainLastUsableValue, opcua::Variant(1.5));
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"307: OPCID: 1: TagID: 1: UncertainLastUsableValue"});
  EXPECT_FALSE(Stored().updated);

  FinishUaSyncRead(svc_.sourceParts(), *record_, tag.TagID, status::Good, opcua::Variant(uint16_t(7)));
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"307: OPCID: 1: TagID: 1"});
  EXPECT_TRUE(Stored().updated);
  EXPECT_EQ(Stored().value.Type(), VT_UI2);
  EXPECT_EQ(Stored().quality, 0u);
}

// A synchronous read sent asynchronously ends as a blocking one would.
TEST_F(UaCallbacksTest, AnAnsweredSynchronousReadEndsAsABlockingOne) {
  // The Good status of the read does not decide alone. A value marked Uncertain is logged with
  // that status and dropped, and a Good answer without a value is logged as BadUnexpectedError.
  const ReadAnswerCase cases[] = {
      {"value", true, status::Good, Value(int32_t(-7)), true, "307: OPCID: 1: TagID: 1"},
      {"Uncertain value", true, status::Good, Value(1.5, status::UncertainLastUsableValue), false,
       "307: OPCID: 1: TagID: 1: UncertainLastUsableValue"},
      {"no value", true, status::Good, NoValue(), false, "307: OPCID: 1: TagID: 1: BadUnexpectedError"},
      {"timed out", true, status::BadTimeout, NoValue(), false, "307: OPCID: 1: TagID: 1: BadTimeout"},
      {"closing client", false, status::Good, Value(2.5), false, ""},
  };
  for (const ReadAnswerCase& c : cases) {
    svc_.model.tags.FindRecord(tagId_)->updated = false;
    UaSyncReadAnswerCallback(svc_.sourceParts(), c.known ? record_ : nullptr, tagId_, c.status, c.value);
    EXPECT_EQ(TakeLog(), LinesOf(c)) << c.what;
    EXPECT_EQ(Stored().updated, c.stored) << c.what;
    if (c.stored) {
      EXPECT_EQ(Stored().quality, 0u) << c.what;
    }
  }
}

TEST_F(UaCallbacksTest, ASubscriptionThatEndsIsForgotten) {
  record_->subscriptionId = 12;
  UaSubscriptionInactivityCallback(svc_.sourceParts(), record_, 12);
  EXPECT_EQ(record_->subscriptionId, 0u);
  // Set again because the callback before has just reset it to 0; otherwise the second check would
  // pass without the deletion doing anything.
  record_->subscriptionId = 13;
  UaSubscriptionDeletedCallback(svc_.sourceParts(), record_, 13);
  EXPECT_EQ(record_->subscriptionId, 0u);
  // Without a record the callback leaves no line, so three calls give two lines in the log.
  UaSubscriptionDeletedCallback(svc_.sourceParts(), nullptr, 14);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"309: OPCID: 1: Inactivity SubID: 12",
                                                 "309: OPCID: 1: Delete subscription SubID: 13"}));
}

TEST_F(UaCallbacksTest, LostNotificationMessagesAreLoggedWithTheirReason) {
  // The client of a record reports through the service's callback.
  ASSERT_TRUE(client_->config().notificationsLostCallback);
  client_->config().notificationsLostCallback(*client_, 7, 5, 5, status::BadTimeout);
  // The range runs over the end of the 32-bit sequence numbers, from 4294967295 on to 30. It is
  // logged in that order, neither sorted nor taken as empty. A range of one, as 5 to 5 above, is
  // worded as a single message.
  UaNotificationsLostCallback(svc_.sourceParts(), record_, 7, 4294967295u, 30, status::BadMessageNotAvailable);
  UaNotificationsLostCallback(svc_.sourceParts(), nullptr, 7, 6, 6, status::BadTimeout);  // a closing client
  EXPECT_EQ(TakeLog(),
            (std::vector<std::string>{
                "311: OPCID: 1: SubID: 7: Notification message 5 lost: BadTimeout",
                "311: OPCID: 1: SubID: 7: Notification messages 4294967295 to 30 lost: BadMessageNotAvailable"}));
}

TEST_F(UaCallbacksTest, StackLinesCarryLevelAndCategoryAndAreCut) {
  UaStackLogCallback(svc_.sourceParts(), opcua::LogLevel::Warning, opcua::LogCategory::SecureChannel,
                     "Connection lost");
  UaStackLogCallback(svc_.sourceParts(), opcua::LogLevel::Trace, opcua::LogCategory::SecurityPolicy,
                     std::string(3000, 'x'));
  const std::vector<std::string> lines = TakeLog();
  // Fatal, because the next checks index both lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[OPC UA] warn/channel\t Connection lost");
  // Of the 3000 characters 2047 remain. The limit counts the message alone; the level and category
  // prefix comes on top.
  EXPECT_EQ(lines[1], "[OPC UA] trace/securitypolicy\t " + std::string(2047, 'x'));
}

}  // namespace
}  // namespace qiro::service
