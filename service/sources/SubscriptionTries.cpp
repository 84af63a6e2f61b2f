/*
 * Decides when the next subscription request may go out: Asked notes the time and message count,
 * Failed turns them into a pause and holds, and Due tests these in turn.
 */
#include "service/sources/SubscriptionTries.h"

#include <algorithm>

namespace qiro::service {

void SubscriptionTries::NewSession() {
  asking_ = false;
  pause_ = std::chrono::milliseconds(0);
  nextTry_ = Clock::time_point();
  heldAtMessage_.reset();
  awaitingLateSince_.reset();
}

bool SubscriptionTries::Due(Clock::time_point now, uint64_t messages) const {
  if (asking_ || now < nextTry_) return false;
  if (heldAtMessage_ && messages == *heldAtMessage_) return false;
  return !awaitingLateSince_ || now - *awaitingLateSince_ >= kLongestPause;
}

void SubscriptionTries::Asked(Clock::time_point now, uint64_t messages) {
  asking_ = true;
  askedAt_ = now;
  messagesAtAsk_ = messages;
}

bool SubscriptionTries::Failed(opcua::StatusCode status, Clock::time_point now, uint64_t messages) {
  asking_ = false;
  // Successive failures pause 1000, 2000, 4000 and so on to 32000 ms, then 60000, as min caps the
  // doubled 64000.
  pause_ = pause_.count() == 0 ? kFirstPause : std::min(pause_ * 2, kLongestPause);
  nextTry_ = now + pause_;
  heldAtMessage_.reset();
  if (status == opcua::status::BadTimeout) {
    // Counted from the request, not from its time-out, so this wait ends 60 s after asking.
    awaitingLateSince_ = askedAt_;
    if (messages == messagesAtAsk_) heldAtMessage_ = messagesAtAsk_;
  }
  const bool changed = status.code != refused_.code;
  refused_ = status;
  return changed;
}

void SubscriptionTries::Made() {
  pause_ = std::chrono::milliseconds(0);
  nextTry_ = Clock::time_point();
  refused_ = opcua::StatusCode();
}

}  // namespace qiro::service
