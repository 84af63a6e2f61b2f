// The page base on screen: typing into the quick filter refreshes the page
// once, after the delay, and the page without a filter is never refreshed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/pages/TreePropertyPage.h"
#include "admin/res/AdminResources.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Resources.h"
#include "platform/mfc/WxBinding.h"
#include "tests/gui/WxEnvironment.h"

#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/window.h>

namespace qiro::admin {
namespace {

using namespace mfc;
using mfc::testing::Pump;
using mfc::testing::PumpUntil;

// RegisterTemplate files the template under this id and FilterPage asks for it by the same id, so
// the two uses must stay equal.
constexpr UINT kFilterPage = 9711;

DialogItem Item(const char16_t* cls, int id, std::u16string text, DWORD style, RECT rect) {
  DialogItem item;
  item.className = cls;
  item.id = id;
  item.text = std::move(text);
  item.style = WS_CHILD | WS_VISIBLE | style;
  item.rect = rect;
  return item;
}

// Must run before CreatePage, which needs the template by its id. The edit and the clear button
// carry the ids the page base declares; the button 1000 is ordinary page content beside the
// filter.
void RegisterTemplate() {
  RegisterAdminResources();
  DialogTemplate t;
  t.id = kFilterPage;
  t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
  t.font = DialogFont{};
  t.rect = {0, 0, 240, 120};
  t.items = {
      Item(kStaticClass, -1, u"Фильтр:", SS_LEFT, {6, 8, 40, 18}),
      Item(kEditClass, kFilterEditId, u"", ES_AUTOHSCROLL | WS_TABSTOP, {42, 6, 200, 20}),
      Item(kButtonClass, kFilterClearId, u"", BS_PUSHBUTTON, {204, 6, 220, 20}),
      Item(kButtonClass, 1000, u"Открыть", BS_PUSHBUTTON, {6, 30, 60, 44}),
  };
  ModuleResources(nullptr).AddDialog(t);
}

class FilterPage : public CTreePropertyPage {
 public:
  FilterPage() : CTreePropertyPage(kFilterPage) {}
  // Each refresh appends the filter text of that moment, so one vector shows both how many
  // refreshes came and what they saw.
  void RefreshContent() override { refreshed.push_back(GetFilterText().str()); }
  std::vector<std::u16string> refreshed;
};

TEST(TreePropertyPageOnScreen, TypingRefreshesOnceAfterTheDelay) {
  RegisterTemplate();
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, u"Host", u"Страница", WS_CAPTION | WS_VISIBLE, RECT{100, 100, 560, 400}, nullptr, 0));
  FilterPage page;
  ASSERT_TRUE(page.CreatePage(&host));
  page.SetDlgCtrlID(kPageControlId);
  page.ShowWindow(SW_SHOW);
  wxWindow* frame = WxWindowOf(&host);
  frame->Show();
  ASSERT_TRUE(PumpUntil([&] { return frame->IsShownOnScreen(); }));
  Pump(300);

  auto* edit = dynamic_cast<wxTextCtrl*>(WxWindowOf(page.GetDlgItem(kFilterEditId)));
  ASSERT_NE(edit, nullptr);
  wxUIActionSimulator sim;
  wxRect r = edit->GetScreenRect();
  // The simulator takes screen coordinates, hence GetScreenRect and the centre of the edit rather
  // than client positions.
  sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
  sim.MouseClick();
  // Simulated keys go to whatever holds the focus, so typing waits until the edit has it.
  ASSERT_TRUE(PumpUntil([&] { return CWnd::GetFocus() == page.GetDlgItem(kFilterEditId); }, 3000));
  sim.Text("abc");
  ASSERT_TRUE(PumpUntil([&] { return !page.refreshed.empty(); }, 3000));
  // Pumps on after the first refresh so that a late second one would be recorded too. Comparing
  // the whole vector then fails for {"a", "abc"} as well as for a wrong text.
  Pump(600);
  EXPECT_EQ(page.refreshed, (std::vector<std::u16string>{u"abc"}));

  // Escape empties the filter at once and keeps the page.
  sim.Char(WXK_ESCAPE);
  ASSERT_TRUE(PumpUntil([&] { return page.refreshed.size() == 2; }, 3000));
  EXPECT_EQ(page.refreshed.back(), u"");
  EXPECT_EQ(FromWx(edit->GetValue()), u"");
  EXPECT_TRUE(page.IsWindowVisible());
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(frame), "page_filter.png");
  // Destroys the windows while both C++ objects are still alive, then pumps what the destruction
  // left in the queue.
  host.DestroyWindow();
  Pump(50);
}

}  // namespace
}  // namespace qiro::admin
