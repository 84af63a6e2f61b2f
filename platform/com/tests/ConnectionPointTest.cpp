/*
 * Checks how sinks connect to a connection point and on which thread their callbacks run. With
 * inline delivery Tick calls the sinks directly; with apartment delivery a tick from another
 * thread is queued for the thread that called Advise, and runs when that thread pumps messages or
 * waits in an outgoing call. Apartment delivery therefore needs that thread to be initialized
 * before Advise, and it ends when the thread uninitializes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/Com.h"
#include "platform/com/testing/LiveCountTest.h"
#include "platform/com/tests/TestObjects.h"
#include "platform/win32/MessageLoopHook.h"
#include "platform/win32/Messages.h"

namespace {

using namespace qiro::com;
using namespace qiro::com::test;
using qiro::com::testing::LiveCountTest;

class ConnectionPointTest : public LiveCountTest {
 protected:
  // Faults are not held by the fixture, so an unused one would carry over into the next test.
  void TearDown() override {
    ClearInjectedFaults();
    LiveCountTest::TearDown();
  }
};

// Has IDispatch but not ITickSink, so Advise's query for the sink interface fails.
struct Unrelated : ComObject<IDispatch> {};

TEST_F(ConnectionPointTest, AdviseQueriesTheSinkAndHandsOutCookies) {
  auto ticker = Make<Ticker>(Delivery::Inline);
  ComPtr<IConnectionPointContainer> container = ticker.As<IConnectionPointContainer>();
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IDispatch::kIid, point.ReleaseAndGetAddressOf()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(ITickSink::kIid, point.ReleaseAndGetAddressOf()), S_OK);
  IID iid;
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, ITickSink::kIid);
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(back.Get(), container.Get());

  // Starts nonzero to show that a failed Advise writes 0, a value the successful calls below do
  // not hand out.
  DWORD cookie = 99;
  auto wrong = Make<Unrelated>();
  EXPECT_EQ(point->Advise(wrong.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);

  auto sink1 = Make<TickSink>(), sink2 = Make<TickSink>(), sink3 = Make<TickSink>();
  DWORD c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(point->Advise(sink1.Get(), &c1), S_OK);
  ASSERT_EQ(point->Advise(sink2.Get(), &c2), S_OK);
  EXPECT_NE(c1, 0u);
  EXPECT_NE(c2, 0u);
  EXPECT_NE(c1, c2);
  // The ticker's point takes two sinks; a third is refused while both are connected.
  EXPECT_EQ(point->Advise(sink3.Get(), &c3), CONNECT_E_ADVISELIMIT);

  ticker->Tick(5);  // in-process: delivered inline
  EXPECT_EQ(sink1->calls, 1);
  EXPECT_EQ(sink2->last, 5);

  ASSERT_EQ(point->Unadvise(c1), S_OK);
  // A cookie is good for one Unadvise.
  EXPECT_EQ(point->Unadvise(c1), CONNECT_E_NOCONNECTION);
  ticker->Tick(6);
  EXPECT_EQ(sink1->calls, 1);
  EXPECT_EQ(sink2->calls, 2);
  ASSERT_EQ(point->Unadvise(c2), S_OK);
}

TEST_F(ConnectionPointTest, InjectedAdviseFaultsFailThenPass) {
  auto ticker = Make<Ticker>(Delivery::Inline);
  auto sink = Make<TickSink>();
  InjectAdviseFault(ITickSink::kIid, CONNECT_E_ADVISELIMIT);
  DWORD cookie = 1;
  // The fault hits one Advise and leaves no connection behind, so the same sink can connect on the
  // next try.
  EXPECT_EQ(ticker->Point().Advise(sink.Get(), &cookie), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(ticker->Point().ConnectionCount(), 0u);
  ASSERT_EQ(ticker->Point().Advise(sink.Get(), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
}

// Fires ticks from a thread of its own, as a local server would.
void FireFromServerThread(Ticker& ticker, std::vector<LONG> values) {
  // Capturing by reference is fine because join returns before the captured variables go away.
  std::thread([&] {
    for (LONG v : values) ticker.Tick(v);
  }).join();  // the client waits without pumping: the ticks are only queued
}

constexpr UINT kDone = 0x0400 + 7;  // WM_USER + 7

// Posts `kDone` to the calling thread and runs GetMessageW until it arrives.
// GetMessageW pumps the apartment before it looks at the message queue.
void PumpUntilDone() {
  ASSERT_TRUE(qiro::win32::PostThreadMessageW(qiro::win32::GetCurrentThreadId(), kDone, 0, 0));
  qiro::win32::MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 on error, so the loop ends on either instead of
  // spinning.
  while (qiro::win32::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == kDone) break;
    qiro::win32::DispatchMessageW(&msg);
  }
}

TEST_F(ConnectionPointTest, LocalServerCallbacksArriveOnTheClientThreadWhileItPumps) {
  ComScope com;
  ASSERT_EQ(com.Result(), S_OK);
  auto ticker = Make<Ticker>(Delivery::Apartment);
  auto sink = Make<TickSink>();
  DWORD cookie = 0;
  ASSERT_EQ(ticker->Point().Advise(sink.Get(), &cookie), S_OK);

  FireFromServerThread(*ticker, {1, 2, 3});
  EXPECT_EQ(sink->calls, 0);  // nothing arrives while the client does not pump
  PumpUntilDone();
  EXPECT_EQ(sink->calls, 3);
  EXPECT_EQ(sink->last, 3);
  EXPECT_EQ(sink->thread, std::this_thread::get_id());

  // A tick still queued when the client unadvises is not delivered, nor
  // anything fired afterwards.
  FireFromServerThread(*ticker, {4});
  // Tick 4 is queued but not yet pumped here, so Unadvise has to cancel it; calls stays at 3.
  ASSERT_EQ(ticker->Point().Unadvise(cookie), S_OK);
  PumpUntilDone();
  FireFromServerThread(*ticker, {5});
  PumpUntilDone();
  EXPECT_EQ(sink->calls, 3);
  EXPECT_EQ(sink->last, 3);
}

TEST_F(ConnectionPointTest, CallbacksRunInsideAnOutgoingCallWithoutWindowMessages) {
  ComScope com;
  auto ticker = Make<Ticker>(Delivery::Apartment);
  auto sink = Make<TickSink>();
  DWORD cookie = 0;
  ASSERT_EQ(ticker->Point().Advise(sink.Get(), &cookie), S_OK);
  const DWORD self = qiro::win32::GetCurrentThreadId();
  constexpr UINT kPending = 0x0400 + 8;
  ASSERT_TRUE(qiro::win32::PostThreadMessageW(self, kPending, 0, 0));
  bool messageSeenInCallback = true;
  // Runs on this thread while TickFromServerThread waits. PM_NOREMOVE only looks, so the message
  // is still there for the check after the call.
  sink->onTick = [&](LONG) {
    EXPECT_TRUE(InOutgoingCall());
    qiro::win32::MSG msg;
    // The posted message is still waiting: nothing dispatched it.
    messageSeenInCallback = qiro::win32::PeekMessageW(&msg, nullptr, kPending, kPending, qiro::win32::PM_NOREMOVE) != 0;
  };
  ASSERT_EQ(ticker->TickFromServerThread(9), S_OK);
  EXPECT_EQ(sink->calls, 1);
  EXPECT_EQ(sink->thread, std::this_thread::get_id());
  EXPECT_TRUE(messageSeenInCallback);
  EXPECT_FALSE(InOutgoingCall());
  qiro::win32::MSG msg;
  // Takes the message out, so it does not stay in the thread's queue for a later test.
  EXPECT_TRUE(qiro::win32::PeekMessageW(&msg, nullptr, kPending, kPending, qiro::win32::PM_REMOVE));
  ASSERT_EQ(ticker->Point().Unadvise(cookie), S_OK);
}

TEST_F(ConnectionPointTest, UninitializeDropsQueuedCallbacksAndDisconnects) {
  auto sink = Make<TickSink>();
  // Declared outside the block, so ticker and sink outlive the apartment and can show what is left
  // after it ends.
  ComPtr<Ticker> ticker = Make<Ticker>(Delivery::Apartment);
  {
    ComScope com;
    DWORD cookie = 0;
    ASSERT_EQ(ticker->Point().Advise(sink.Get(), &cookie), S_OK);
    std::thread([&] { ticker->Tick(1); }).join();  // queued, not run
  }
  EXPECT_EQ(sink->calls, 0);
  EXPECT_EQ(ticker->Tick(2), RPC_E_DISCONNECTED);
  // The cookie went out of scope with the block, so all connections are dropped at once.
  ticker->Point().UnadviseAll();
}

TEST_F(ConnectionPointTest, ApartmentDeliveryNeedsAnInitializedClient) {
  auto ticker = Make<Ticker>(Delivery::Apartment);
  auto sink = Make<TickSink>();
  DWORD cookie = 7;
  // No ComScope here: without an initialized thread there is no apartment to queue callbacks for,
  // and the cookie is reset as with the other failures.
  EXPECT_EQ(ticker->Point().Advise(sink.Get(), &cookie), CO_E_NOTINITIALIZED);
  EXPECT_EQ(cookie, 0u);
}

}  // namespace
