// The property grid without a window: fills, groups, check boxes, masking and
// the notifications of the user's actions, as the administrator's pages use
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/mfc/Controls.h"
#include "standins/gis/qiroui/PropertyGrid.h"

namespace qiro::qiroui {
namespace {

struct Notice {
  int32_t code;
  int32_t row;
  int32_t column;
  bool operator==(const Notice&) const = default;
};

class GridModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_ = com::Make<PropertyGrid>();
    grid_->SetNotifySink([this](GridNotifyInfo& info) {
      EXPECT_EQ(info.hdr.idFrom, kGridControlId);
      notices_.push_back({static_cast<int32_t>(info.hdr.code), info.row, info.column});
      if (onNotice_) onNotice_(info);
    });
    grid_->SetColumnCount(2);
  }

  // The history page's grouped fill: two groups, rows in both.
  void GroupedFill() {
    grid_->SetRowCount(4);
    grid_->BeginGroups(-1);
    grid_->AddGroup(u"Источник");
    grid_->AddGroup(u"Запись");
    const char16_t* groups[] = {u"Источник", u"Запись", u"Источник", u"Запись"};
    for (LONG r = 0; r < 4; ++r) {
      grid_->SetCellText(r, 0, u"row " + std::u16string(1, char16_t(u'0' + r)));
      grid_->SetRowGroup(r, groups[r]);
      grid_->SetCellKind(r, 1, kGridCellEdit);
    }
  }

  std::vector<std::u16string> SectionCaptions() const {
    std::vector<std::u16string> captions;
    for (const auto& s : grid_->Model().Sections()) captions.push_back(s.caption);
    return captions;
  }

  com::ComPtr<PropertyGrid> grid_;
  std::vector<Notice> notices_;
  std::function<void(GridNotifyInfo&)> onNotice_;
};

TEST_F(GridModelTest, RefillOfAGroupedGridShowsEachGroupOnceInOrderOfAdding) {
  GroupedFill();
  auto sections = grid_->Model().Sections();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].caption, u"Источник");
  EXPECT_EQ(sections[0].rows, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(sections[1].rows, (std::vector<int32_t>{1, 3}));

  grid_->SetRowCount(0);
  EXPECT_EQ(grid_->Model().RowCount(), 0);
  GroupedFill();
  EXPECT_EQ(SectionCaptions(), (std::vector<std::u16string>{u"Источник", u"Запись"}));
  EXPECT_EQ(grid_->GetCellText(3, 0), u"row 3");
  EXPECT_EQ(grid_->GetCellText(3, 1), u"");

  // Rows of a group this fill did not add come first, ungrouped.
  grid_->SetRowGroup(1, u"Старая");
  EXPECT_EQ(SectionCaptions(), (std::vector<std::u16string>{u"", u"Источник", u"Запись"}));
}

TEST_F(GridModelTest, CallsOutOfRangeFailWithoutChangingAnything) {
  grid_->SetRowCount(2);
  EXPECT_EQ(grid_->raw_SetCellText(2, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(grid_->raw_SetCellKind(0, 2, kGridCellEdit), E_INVALIDARG);
  EXPECT_EQ(grid_->raw_SetRowCount(-1), E_INVALIDARG);
  LONG value = 7;
  EXPECT_EQ(grid_->raw_GetCellInt(-1, 1, &value), E_INVALIDARG);
  EXPECT_THROW(grid_->GetCellText(5, 1), com::ComError);
  EXPECT_EQ(grid_->Model().RowCount(), 2);
}

TEST_F(GridModelTest, CheckBoxRoundTripAndToggleNotices) {
  grid_->SetRowCount(1);
  grid_->SetCellKind(0, 1, kGridCellCheck);
  grid_->SetCellInt(0, 1, 1);
  EXPECT_EQ(grid_->GetCellInt(0, 1), 1);
  EXPECT_TRUE(grid_->UserToggle(0, 1));
  EXPECT_EQ(grid_->GetCellInt(0, 1), 0);
  EXPECT_EQ(notices_, (std::vector<Notice>{{GridNotifyValueChanged, 0, 1}, {GridNotifyEndEdit, 0, 1}}));
  // An edit cell is no check box.
  grid_->SetCellKind(0, 1, kGridCellEdit);
  EXPECT_FALSE(grid_->UserToggle(0, 1));
}

TEST_F(GridModelTest, MaskedCellsNeverShowTheirText) {
  grid_->SetRowCount(2);
  grid_->SetCellText(0, 1, u"s3cret");
  grid_->SetCellMasked(0, 1, VARIANT_TRUE);
  grid_->SetCellKind(1, 1, kGridCellEdit);
  grid_->SetCellMasked(1, 1, VARIANT_TRUE);
  grid_->SetCellText(1, 1, u"pw");
  for (LONG r = 0; r < 2; ++r) {
    std::u16string shown = grid_->Model().DisplayText(r, 1);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown.find(u's'), std::u16string::npos);
    EXPECT_EQ(shown.find(u'p'), std::u16string::npos);
  }
  // Same mask whatever the length; the page still reads the text.
  EXPECT_EQ(grid_->Model().DisplayText(0, 1), grid_->Model().DisplayText(1, 1));
  EXPECT_EQ(grid_->GetCellText(0, 1), u"s3cret");
  EXPECT_EQ(grid_->Model().DisplayText(0, 0), u"");
}

TEST_F(GridModelTest, EditSendsValueChangedThenEndEditOnlyForAChange) {
  grid_->SetRowCount(1);
  grid_->SetCellKind(0, 1, kGridCellEdit);
  grid_->SetCellText(0, 1, u"a");
  EXPECT_TRUE(grid_->UserEdit(0, 1, u"a"));
  EXPECT_TRUE(notices_.empty());
  EXPECT_TRUE(grid_->UserEdit(0, 1, u"b"));
  EXPECT_EQ(notices_, (std::vector<Notice>{{GridNotifyValueChanged, 0, 1}, {GridNotifyEndEdit, 0, 1}}));
  EXPECT_EQ(grid_->GetCellText(0, 1), u"b");
  // Read-only and display cells take no edits.
  grid_->SetCellKind(0, 1, kGridCellReadOnly);
  EXPECT_FALSE(grid_->UserEdit(0, 1, u"c"));
}

TEST_F(GridModelTest, ListCellAsksTheParentForEntriesBeforeChoosing) {
  grid_->SetRowCount(1);
  grid_->SetCellKind(0, 1, kGridCellList);
  onNotice_ = [](GridNotifyInfo& info) {
    if (static_cast<int32_t>(info.hdr.code) != GridNotifyDropDown) return;
    mfc::SendMessageW(info.list, mfc::CB_RESETCONTENT);
    mfc::SendMessageW(info.list, mfc::CB_ADDSTRING, 0, reinterpret_cast<mfc::LPARAM>(u"Час"));
    mfc::SendMessageW(info.list, mfc::CB_ADDSTRING, 0, reinterpret_cast<mfc::LPARAM>(u"Сутки"));
  };
  std::vector<std::u16string> offered;
  EXPECT_TRUE(grid_->UserChoose(0, 1, [&](const std::vector<std::u16string>& entries) {
    offered = entries;
    return 1;
  }));
  EXPECT_EQ(offered, (std::vector<std::u16string>{u"Час", u"Сутки"}));
  EXPECT_EQ(grid_->GetCellText(0, 1), u"Сутки");
  EXPECT_EQ(notices_, (std::vector<Notice>{
                          {GridNotifyDropDown, 0, 1}, {GridNotifyValueChanged, 0, 1}, {GridNotifyEndEdit, 0, 1}}));
  EXPECT_EQ(DropListOf(nullptr), nullptr);
}

TEST_F(GridModelTest, ButtonPressSendsButtonAndAChangeTheParentMadeCounts) {
  grid_->SetRowCount(1);
  grid_->SetCellKind(0, 1, kGridCellPath);
  grid_->SetCellButton(0, 1, 1);
  EXPECT_TRUE(grid_->UserPress(0, 1));
  EXPECT_EQ(notices_, (std::vector<Notice>{{GridNotifyButton, 0, 1}}));
  notices_.clear();
  onNotice_ = [this](GridNotifyInfo& info) {
    if (static_cast<int32_t>(info.hdr.code) == GridNotifyButton) grid_->SetCellText(0, 1, u"/etc/cert.der");
  };
  EXPECT_TRUE(grid_->UserPress(0, 1));
  EXPECT_EQ(notices_,
            (std::vector<Notice>{{GridNotifyButton, 0, 1}, {GridNotifyValueChanged, 0, 1}, {GridNotifyEndEdit, 0, 1}}));
  EXPECT_EQ(grid_->GetCellText(0, 1), u"/etc/cert.der");
}

TEST_F(GridModelTest, RefillAndReleaseInsideANotificationAreSafe) {
  grid_->SetRowCount(3);
  grid_->SetCellKind(2, 1, kGridCellCheck);
  PropertyGrid* raw = grid_.Get();
  onNotice_ = [this](GridNotifyInfo& info) {
    if (static_cast<int32_t>(info.hdr.code) != GridNotifyValueChanged) return;
    grid_->SetRowCount(0);  // the page reloads
    grid_->SetRowCount(1);
    grid_.Reset();  // and lets go of the grid
  };
  EXPECT_TRUE(raw->UserToggle(2, 1));
  // No EndEdit for a row the rebuild took away.
  EXPECT_EQ(notices_, (std::vector<Notice>{{GridNotifyValueChanged, 2, 1}}));
}

}  // namespace
}  // namespace qiro::qiroui
