// When the OPC UA source asks a server again for its subscription.
#include "service/sources/SubscriptionTries.h"

#include <gtest/gtest.h>

#include <vector>

namespace qiro::service {
namespace {

using namespace std::chrono_literals;
using Clock = SubscriptionTries::Clock;
namespace status = opcua::status;

const Clock::time_point t0 = Clock::time_point() + 1000h;

// The first moment (in whole seconds after `from`) a try is due, up to `limit`.
long FirstDueAfter(const SubscriptionTries& tries, Clock::time_point from, uint64_t messages, long limit = 600) {
  for (long s = 0; s <= limit; ++s)
    if (tries.Due(from + std::chrono::seconds(s), messages)) return s;
  return -1;
}

TEST(SubscriptionTriesTest, RefusedTriesWaitLongerEachTimeUpToAMinuteAndAfreshWithANewSession) {
  SubscriptionTries tries;
  EXPECT_TRUE(tries.Due(t0, 0));
  Clock::time_point now = t0;
  std::vector<long> pauses;
  for (int i = 0; i < 9; ++i) {
    tries.Asked(now, 5);
    EXPECT_FALSE(tries.Due(now + 1h, 5)) << "one request at a time";
    tries.Failed(status::BadTooManySubscriptions, now, 6);
    const long pause = FirstDueAfter(tries, now, 6);
    pauses.push_back(pause);
    now += std::chrono::seconds(pause);
  }
  EXPECT_EQ(pauses, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));

  tries.NewSession();
  EXPECT_TRUE(tries.Due(now, 6));
  tries.Asked(now, 6);
  tries.Failed(status::BadTooManySubscriptions, now, 7);
  EXPECT_EQ(FirstDueAfter(tries, now, 7), 1);

  // Made: its loss is asked for at once, and the next refusal waits from the start.
  tries.Asked(now, 7);
  tries.Answered();
  tries.Made();
  EXPECT_TRUE(tries.Due(now, 8));
  tries.Asked(now, 8);
  tries.Failed(status::BadTooManySubscriptions, now, 9);
  EXPECT_EQ(FirstDueAfter(tries, now, 9), 1);
}

TEST(SubscriptionTriesTest, ATimedOutTryWaitsForItsLateAnswerOrForAMinute) {
  struct Case {
    const char* name;
    uint64_t messagesAtTimeOut;  // asked at 10
    bool lateAnswer;
    uint64_t messagesLater;
    long due;  // seconds after the time-out; -1: not within ten minutes
  };
  for (const Case& c : {
           // The late answer came: the pause alone.
           Case{"answered late", 11, true, 12, 1},
           // Other answers came, not this one: up to a minute.
           Case{"not answered, server answers", 11, false, 12, 60},
           // Nothing at all came: not before the server says something.
           Case{"silent server", 10, false, 10, -1},
           Case{"silent server answers again", 10, false, 11, 60},
       }) {
    SCOPED_TRACE(c.name);
    SubscriptionTries tries;
    tries.Asked(t0, 10);
    EXPECT_TRUE(tries.Failed(status::BadTimeout, t0, c.messagesAtTimeOut));
    if (c.lateAnswer) tries.LateAnswerCame();
    EXPECT_EQ(FirstDueAfter(tries, t0, c.messagesLater), c.due);
  }
}

TEST(SubscriptionTriesTest, ARefusalIsLoggedWhenFirstSeenAndWhenItsReasonChanges) {
  SubscriptionTries tries;
  std::vector<bool> logged;
  for (const opcua::StatusCode s : {status::BadTooManySubscriptions, status::BadTooManySubscriptions,
                                    status::BadTimeout, status::BadTimeout, status::BadTooManySubscriptions}) {
    tries.Asked(t0, 0);
    logged.push_back(tries.Failed(s, t0, 1));
  }
  tries.NewSession();  // a reconnect does not log the same refusal again
  tries.Asked(t0, 1);
  logged.push_back(tries.Failed(status::BadTooManySubscriptions, t0, 2));
  tries.Made();
  tries.Asked(t0, 2);
  logged.push_back(tries.Failed(status::BadTooManySubscriptions, t0, 3));
  EXPECT_EQ(logged, (std::vector<bool>{true, false, true, false, true, false, true}));
}

TEST(SubscriptionTriesTest, ATryEndedWithItsSessionIsNoRefusal) {
  SubscriptionTries tries;
  tries.Asked(t0, 0);
  EXPECT_TRUE(tries.Asking());
  tries.Ended();
  EXPECT_FALSE(tries.Asking());
  tries.NewSession();
  EXPECT_TRUE(tries.Due(t0, 0));
}

}  // namespace
}  // namespace qiro::service
