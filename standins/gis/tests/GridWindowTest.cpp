// The grid's window without a display: notifications reach the parent as
// WM_NOTIFY, the drop-down list takes the parent's entries, and the window
// keeps its grid alive until it goes with its parent.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/LiveCounters.h"
#include "platform/mfc/Controls.h"
#include "standins/gis/qiroui/GridWindow.h"

namespace qiro::qiroui {
namespace {

// A page: answers the grid's notifications as the pages do.
class Page : public mfc::CWnd {
 public:
  Page() { CreateEx(0, u"Page", nullptr, 0, mfc::RECT{0, 0, 400, 300}, nullptr, 0); }

  mfc::LRESULT WindowProc(UINT msg, mfc::WPARAM wParam, mfc::LPARAM lParam) override {
    if (msg != mfc::WM_NOTIFY) return CWnd::WindowProc(msg, wParam, lParam);
    auto* info = reinterpret_cast<GridNotifyInfo*>(lParam);
    EXPECT_EQ(wParam, kGridControlId);
    EXPECT_EQ(info->hdr.idFrom, kGridControlId);
    from.push_back(info->hdr.hwndFrom);
    codes.push_back(static_cast<int16_t>(info->hdr.code));
    if (static_cast<int32_t>(info->hdr.code) == GridNotifyDropDown) {
      mfc::SendMessageW(info->list, mfc::CB_RESETCONTENT);
      for (const char16_t* entry : entries)
        mfc::SendMessageW(info->list, mfc::CB_ADDSTRING, 0, reinterpret_cast<mfc::LPARAM>(entry));
    }
    if (onNotify) onNotify(*info);
    return 0;
  }

  std::vector<gis::UiWindowHandle> from;
  std::vector<int16_t> codes;
  std::vector<const char16_t*> entries;
  std::function<void(GridNotifyInfo&)> onNotify;
};

TEST(GridWindowTest, RowsFilledBeforeTheWindowAndNotificationsToTheParent) {
  Page page;
  auto grid = com::Make<PropertyGrid>();
  grid->SetRowCount(2);
  grid->SetCellText(0, 0, u"Период");
  grid->SetCellKind(0, 1, kGridCellList);
  grid->SetCellText(1, 0, u"Пароль");
  grid->SetCellKind(1, 1, kGridCellEdit);
  grid->SetCellMasked(1, 1, VARIANT_TRUE);

  gis::UiRect rect{10, 10, 200, 100};
  gis::UiWindowHandle window = grid->Create(0x50000000, &rect, &page, kGridControlId);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetParent(), &page);
  EXPECT_EQ(window->GetDlgCtrlID(), static_cast<int>(kGridControlId));
  // A second window for the same grid is refused.
  EXPECT_EQ(grid->Create(0x50000000, &rect, &page, kGridControlId), nullptr);
  EXPECT_EQ(grid->Model().DisplayText(0, 0), u"Период");

  page.entries = {u"Минута", u"Час"};
  EXPECT_TRUE(
      grid->UserChoose(0, 1, [](const std::vector<std::u16string>& offered) { return offered.size() == 2 ? 1 : -1; }));
  EXPECT_EQ(grid->GetCellText(0, 1), u"Час");
  EXPECT_TRUE(grid->UserEdit(1, 1, u"secret"));
  EXPECT_EQ(page.codes, (std::vector<int16_t>{int16_t(GridNotifyDropDown), int16_t(GridNotifyValueChanged),
                                              int16_t(GridNotifyEndEdit), int16_t(GridNotifyValueChanged),
                                              int16_t(GridNotifyEndEdit)}));
  for (auto from : page.from) EXPECT_EQ(from, window);
}

TEST(GridWindowTest, TheWindowHoldsItsGridUntilItGoes) {
  int64_t before = com::GetLiveCounts().objects;
  auto page = std::make_unique<Page>();
  {
    auto grid = com::Make<PropertyGrid>();
    grid->SetRowCount(1);
    grid->SetCellKind(0, 1, kGridCellCheck);
    gis::UiRect rect{0, 0, 10, 10};
    gis::UiWindowHandle window = grid->Create(0x50000000, &rect, page.get(), kGridControlId);
    ASSERT_NE(window, nullptr);
  }  // the page lets go of its grid
  EXPECT_EQ(com::GetLiveCounts().objects, before + 1);

  // A late edit still finds a whole grid, which the page rebuilds from
  // inside the notification.
  auto* window = dynamic_cast<GridWindow*>(page->GetDlgItem(kGridControlId));
  ASSERT_NE(window, nullptr);
  page->onNotify = [window](GridNotifyInfo& info) {
    if (static_cast<int32_t>(info.hdr.code) == GridNotifyValueChanged) window->Grid().SetRowCount(0);
  };
  EXPECT_TRUE(window->Grid().UserToggle(0, 1));
  EXPECT_EQ(page->codes, std::vector<int16_t>{int16_t(GridNotifyValueChanged)});
  EXPECT_EQ(window->Grid().Model().RowCount(), 0);
  page.reset();  // the grid window goes with the page, and the grid with it
  EXPECT_EQ(com::GetLiveCounts().objects, before);
}

}  // namespace
}  // namespace qiro::qiroui
