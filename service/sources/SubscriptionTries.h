// When the OPC UA source asks a server again for the subscription its tags
// lack: one request at a time; a try that was refused or timed out is
// repeated after a pause that doubles from kFirstPause up to kLongestPause,
// and from the start again with a new session. A try that timed out waits
// for its late answer (the server may make the subscription all the same)
// up to the longest pause, and one that timed out while the server sent
// nothing at all waits for the server's next message.
//
// Times are the client's: std::chrono::steady_clock, as its request
// time-outs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "opcua/StatusCode.h"

namespace qiro::service {

class SubscriptionTries {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirstPause{1000};
  static constexpr std::chrono::milliseconds kLongestPause{60000};

  // A new session: no pause, nothing awaited. What was refused last stays,
  // so that the same refusal is not logged again.
  void NewSession();
  // Whether to ask now; `messages`: the client's count of messages taken in.
  bool Due(Clock::time_point now, uint64_t messages) const;
  // A request is out whose answer (or time-out) has not come.
  bool Asking() const { return asking_; }

  void Asked(Clock::time_point now, uint64_t messages);
  // The request out was answered with a subscription.
  void Answered() { asking_ = false; }
  // The request out failed (refused, timed out, or could not be sent): the
  // next try waits. True when the refusal is to be logged: the first, or
  // one whose reason differs from the one before.
  bool Failed(opcua::StatusCode status, Clock::time_point now, uint64_t messages);
  // The request out ended with its session: a new session starts afresh.
  void Ended() { asking_ = false; }
  // The answer to a try that had timed out came after all.
  void LateAnswerCame() { awaitingLateSince_.reset(); }
  // A subscription was taken: the next loss of it is asked for at once.
  void Made();

 private:
  bool asking_ = false;
  Clock::time_point askedAt_;
  uint64_t messagesAtAsk_ = 0;
  std::chrono::milliseconds pause_{0};
  Clock::time_point nextTry_;
  std::optional<uint64_t> heldAtMessage_;               // timed out in silence: wait for a message
  std::optional<Clock::time_point> awaitingLateSince_;  // timed out: its answer may still come
  opcua::StatusCode refused_;                           // Good: none refused since the last one made
};

}  // namespace qiro::service
