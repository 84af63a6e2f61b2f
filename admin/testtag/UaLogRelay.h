// The log lines of an OPC UA client that also runs off the window's thread.
// Its logger only queues a line and posts a message to the window, which
// takes the lines up on its own thread; once the window has closed the
// relay, lines are dropped. Nothing of the window or the frame is touched
// by the client's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "opcua/Log.h"
#include "platform/mfc/Types.h"

namespace qiro::admin {

class UaLogRelay {
 public:
  // `message` is posted to `window` when the first line of a batch waits.
  UaLogRelay(mfc::HWND window, mfc::UINT message);
  ~UaLogRelay();
  UaLogRelay(const UaLogRelay&) = delete;
  UaLogRelay& operator=(const UaLogRelay&) = delete;

  // A logger for the client, usable from any thread and after the relay is gone.
  opcua::Logger Logger() const;
  // Window thread: the lines queued so far, in order.
  std::vector<std::u16string> TakeLines();
  // Window thread: the window goes; later lines are dropped.
  void Close();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qiro::admin
