#include "admin/testtag/UaLogRelay.h"

#include <mutex>
#include <utility>

#include "admin/servers/OpcUaText.h"
#include "platform/mfc/Wnd.h"

namespace qiro::admin {

struct UaLogRelay::Shared {
  std::mutex lock;
  mfc::HWND window = nullptr;  // null once closed
  mfc::UINT message = 0;
  bool posted = false;  // a message is on its way for the waiting lines
  std::vector<std::u16string> lines;
};

UaLogRelay::UaLogRelay(mfc::HWND window, mfc::UINT message) : shared_(std::make_shared<Shared>()) {
  shared_->window = window;
  shared_->message = message;
}

UaLogRelay::~UaLogRelay() { Close(); }

opcua::Logger UaLogRelay::Logger() const {
  return [shared = shared_](opcua::LogLevel level, opcua::LogCategory category, std::string_view message) {
    std::u16string line = OPCUALogLineNow(level, category, message);
    std::lock_guard held(shared->lock);
    if (!shared->window) return;
    shared->lines.push_back(std::move(line));
    // Posted under the lock: the window cannot close between the check and the post.
    if (!shared->posted) shared->posted = mfc::PostMessageW(shared->window, shared->message, 0, 0) != 0;
  };
}

std::vector<std::u16string> UaLogRelay::TakeLines() {
  std::lock_guard held(shared_->lock);
  shared_->posted = false;
  return std::exchange(shared_->lines, {});
}

void UaLogRelay::Close() {
  std::lock_guard held(shared_->lock);
  shared_->window = nullptr;
  shared_->lines.clear();
}

}  // namespace qiro::admin
