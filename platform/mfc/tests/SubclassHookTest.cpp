// Hook chains: newest first, unhooking from the middle or the end, the
// window's own procedure back after the last, everything unhooked before the
// window's procedure sees WM_NCDESTROY, and Default with the right message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/SubclassHook.h"

namespace qiro::mfc {
namespace {

constexpr UINT WM_OUTER = WM_USER + 1;
constexpr UINT WM_INNER = WM_USER + 2;

std::vector<std::string> g_log;

class Target : public CWnd {
 public:
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_NCDESTROY) {
      // The map must be empty for this window by now.
      g_log.push_back(theSubclassHookMap.Lookup(this) ? "own ncdestroy while hooked" : "own ncdestroy");
    } else if (msg >= WM_USER) {
      g_log.push_back("own " + std::to_string(msg - WM_USER));
    }
    return CWnd::WindowProc(msg, w, l);
  }
};

class NamedHook : public CSubclassHook {
 public:
  explicit NamedHook(std::string name) : name_(std::move(name)) {}
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg >= WM_USER) g_log.push_back(name_ + " " + std::to_string(msg - WM_USER));
    if (msg == WM_OUTER && name_ == "new") {
      // A nested message while handling the outer one; Default afterwards
      // must still pass the outer message on.
      m_hWnd->SendMessage(WM_INNER);
      return Default();
    }
    return CSubclassHook::WindowProc(msg, w, l);
  }

 private:
  std::string name_;
};

TEST(SubclassHook, NewestFirstAndUnhookingRestoresTheChain) {
  g_log.clear();
  Target w;
  ASSERT_TRUE(w.CreateEx(0, u"T", u"", 0, RECT{0, 0, 10, 10}, nullptr, 0));
  NamedHook older("old"), newer("new");
  older.HookWindow(&w);
  newer.HookWindow(&w);
  EXPECT_EQ(GetWindowLongPtrW(&w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&SubclassHookWndProc));
  EXPECT_EQ(theSubclassHookMap.Lookup(&w), &newer);

  w.SendMessage(WM_OUTER);
  EXPECT_EQ(g_log, (std::vector<std::string>{"new 1", "new 2", "old 2", "own 2", "old 1", "own 1"}));

  g_log.clear();
  EXPECT_EQ(older.Unhook(), &w);  // from the middle of the chain
  EXPECT_FALSE(older.IsHooked());
  w.SendMessage(WM_INNER);
  EXPECT_EQ(g_log, (std::vector<std::string>{"new 2", "own 2"}));

  newer.Unhook();
  EXPECT_EQ(GetWindowLongPtrW(&w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&AfxWndProc));
  EXPECT_EQ(theSubclassHookMap.Lookup(&w), nullptr);
  g_log.clear();
  w.SendMessage(WM_INNER);
  EXPECT_EQ(g_log, (std::vector<std::string>{"own 2"}));
}

TEST(SubclassHook, DestroyingTheWindowUnhooksEverythingFirst) {
  g_log.clear();
  Target w;
  ASSERT_TRUE(w.CreateEx(0, u"T", u"", 0, RECT{0, 0, 10, 10}, nullptr, 0));
  NamedHook a("a"), b("b");
  a.HookWindow(&w);
  b.HookWindow(&w);
  w.DestroyWindow();
  EXPECT_FALSE(a.IsHooked());
  EXPECT_FALSE(b.IsHooked());
  EXPECT_EQ(g_log, (std::vector<std::string>{"own ncdestroy"}));
}

TEST(SubclassHook, DestroyingAHookUnlinksIt) {
  g_log.clear();
  Target w;
  ASSERT_TRUE(w.CreateEx(0, u"T", u"", 0, RECT{0, 0, 10, 10}, nullptr, 0));
  NamedHook keep("keep");
  keep.HookWindow(&w);
  {
    NamedHook gone("gone");
    gone.HookWindow(&w);
  }
  w.SendMessage(WM_INNER);
  EXPECT_EQ(g_log, (std::vector<std::string>{"keep 2", "own 2"}));
  keep.HookWindow(static_cast<CWnd*>(nullptr));
  EXPECT_FALSE(keep.IsHooked());
}

}  // namespace
}  // namespace qiro::mfc
