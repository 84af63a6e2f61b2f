// The GUI thread as a COM apartment under the toolkit's loop: calls that
// servers post from their threads, and posts to platform windows, run on the
// GUI thread while it waits in the wx loop (no GetMessageW of its own).
#include "platform/com/Apartment.h"
#include "platform/com/Activation.h"
#include "platform/mfc/App.h"
#include "platform/win32/MessageLoopHook.h"
#include "platform/win32/Messages.h"
#include "tests/gui/WxEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qiro::mfc {
namespace {

using testing::PumpUntil;

TEST(ApartmentGuiTest, CallsPostedFromAServerThreadRunOnTheGuiThreadUnderTheToolkitLoop) {
  ASSERT_TRUE(AfxOleInit());
  com::ApartmentRef apartment = com::CurrentApartment();
  ASSERT_TRUE(apartment);
  const uint32_t guiThread = win32::GetCurrentThreadId();
  testing::Pump(20);  // nothing left over from start-up

  std::atomic<int> calls{0};
  std::atomic<uint32_t> ranOn{0};
  std::thread server([&] {
    for (int i = 0; i < 3; ++i) {
      com::PostToApartment(apartment, [&] {
        ranOn = win32::GetCurrentThreadId();
        ++calls;
      });
    }
  });
  server.join();
  EXPECT_TRUE(PumpUntil([&] { return calls == 3; }, 5000));
  EXPECT_EQ(ranOn.load(), guiThread);
  CoUninitialize();
}

win32::LRESULT CountingProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam) {
  if (msg == win32::WM_USER + 7) ++*reinterpret_cast<std::atomic<int>*>(lParam);
  return win32::DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST(ApartmentGuiTest, PostsToAPlatformWindowOfTheGuiThreadAreDispatched) {
  win32::HWND hwnd = win32::CreateWindowExW(0, u"STATIC", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  win32::SetWindowLongPtrW(hwnd, win32::GWLP_WNDPROC, reinterpret_cast<win32::LONG_PTR>(&CountingProc));
  std::atomic<int> seen{0};
  std::thread other([&] { win32::PostMessageW(hwnd, win32::WM_USER + 7, 0, reinterpret_cast<LPARAM>(&seen)); });
  other.join();
  EXPECT_TRUE(PumpUntil([&] { return seen == 1; }, 5000));
  win32::DestroyWindow(hwnd);
}

}  // namespace
}  // namespace qiro::mfc
