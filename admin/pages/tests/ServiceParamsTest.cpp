// The service parameters on the stand-in grid: the values shown for a bare
// element, and what an edited cell writes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/pages/ServiceParams.h"
#include "common/config/ServiceConfig.h"
#include "tests/StandinLibraries.h"

namespace qiro::admin {
namespace {

using testing::NewGrid;
using testing::UserEdit;
using testing::UserToggle;

// Moves values between a configuration element and a two-column grid, labels in column 0 and
// values in column 1. The fixture gives a test a new grid and a new tree; FillServiceParams loads
// the grid, an edit changes a cell, and StoreServiceParam writes that one cell back and tells what
// became of it. The enumerators serve both as grid rows and as indices into kServiceParamRows, so
// their order has to follow that table.
enum Row { kRate, kLogUseRow, kLogPeriodRow, kDebugRow, kHttpRow, kHttpPortRow, kSslRow, kSslPortRow, kCert, kKey };

class ServiceParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartLibraries());
    grid_ = NewGrid();
    // A fatal failure in SetUp keeps the test body from running, so the tests use grid_ without
    // checking it again.
    ASSERT_TRUE(grid_);
    doc_ = MakeConfigTree();
    // params_ is a plain pointer into the tree that doc_ holds, which is why the tree is a member
    // too.
    params_ = doc_->AddElement(kOpcConfigElement);
  }
  // Every value cell as text, check boxes as their number.
  std::vector<std::u16string> Shown() {
    std::vector<std::u16string> values;
    for (size_t row = 0; row < kServiceParamRows.size(); ++row) {
      bool check = kServiceParamRows[row].kind == ServiceParamKind::Check;
      values.push_back(check ? text::FormatInt(grid_->GetCellInt(LONG(row), 1)) : grid_->GetCellText(LONG(row), 1));
    }
    return values;
  }
  size_t AttributeCount() const {
    size_t n = 0;
    // Attributes are linked among the element's children and told apart by their kind; the
    // comparison adds 1 or 0.
    for (ConfigNode* c = params_->firstChild; c; c = c->nextSibling) n += c->kind == kConfigAttribute;
    return n;
  }

  com::ComPtr<IPropertyGrid> grid_;
  ConfigNodePtr doc_;
  ConfigNode* params_ = nullptr;
};

TEST_F(ServiceParamsTest, BareElementShowsTheDefaultsAndWritesNothing) {
  FillServiceParams(*grid_, params_);
  // In the order of Row: a rate of 5000, a log period of 14, ports 6477 and 6478. Of the four
  // check boxes just the log one starts on.
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"5000", u"1", u"14", u"0", u"0", u"6477", u"0", u"6478", u"", u""}));
  EXPECT_EQ(grid_->GetCellText(kRate, 0), u"Интервал обработки полученных данных, не менее (мс)");
  EXPECT_EQ(grid_->GetCellText(kKey, 0), u"Приватный ключ");
  EXPECT_EQ(AttributeCount(), 0u);
}

TEST_F(ServiceParamsTest, StoredValuesAreShown) {
  params_->SetAttribute(kDataWriteRate, u"250");
  params_->SetAttribute(kLogUse, u"0");
  params_->SetAttribute(kHttpSupport, u"1");
  params_->SetAttribute(kSslCertFile, u"/etc/qiro/сервер.pem");
  params_->SetAttribute(kSslCertKeyFile, u"/etc/qiro/key.pem");
  FillServiceParams(*grid_, params_);
  // Five attributes are set, and the other five rows still show their defaults: the fallback is
  // decided row by row.
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"250", u"0", u"14", u"0", u"1", u"6477", u"0", u"6478",
                                                  u"/etc/qiro/сервер.pem", u"/etc/qiro/key.pem"}));
}

TEST_F(ServiceParamsTest, OtherNodesShowEmptyCellsAndTakeNoWrites) {
  ConfigNode* layers = doc_->AddElement(kOpcLayersElement);
  FillServiceParams(*grid_, layers);
  EXPECT_EQ(grid_->GetCellText(kRate, 1), u"");
  EXPECT_EQ(grid_->GetCellText(kRate, 0), u"Интервал обработки полученных данных, не менее (мс)");
  // The rate row would take 100 on the right element, so Ignored can come from the node alone.
  grid_->SetCellText(kRate, 1, u"100");
  EXPECT_EQ(StoreServiceParam(*grid_, layers, kRate, 1), ServiceParamStore::Ignored);
  EXPECT_EQ(layers->firstChild, nullptr);
  // The element's name counts without case.
  ConfigNode* upper = doc_->AddElement(u"OPC-CONFIG");
  EXPECT_TRUE(IsServiceParamsNode(upper));
  EXPECT_FALSE(IsServiceParamsNode(nullptr));
}

TEST_F(ServiceParamsTest, EditedCellsWriteBack) {
  FillServiceParams(*grid_, params_);
  struct Case {
    Row row;
    const char16_t* typed;  // null: toggle the box
    ServiceParamStore result;
    const char16_t* stored;  // the attribute afterwards; null: missing
  };
  // The cases run in order on one element, so a refused text must leave what an earlier case
  // stored: the rate stays 15, the port 8080. Blanks around a number don't count (" 15 " equals
  // 15), but a path keeps its leading blank. Toggling the debug box twice stores 1, then 0: going
  // back to the default writes the value and does not remove the attribute.
  const Case cases[] = {
      {kRate, u"15", ServiceParamStore::Changed, u"15"},
      {kRate, u" 15 ", ServiceParamStore::Unchanged, u"15"},
      {kRate, u"15x", ServiceParamStore::BadNumber, u"15"},  // a number with more text is no number
      {kRate, u"abc", ServiceParamStore::BadNumber, u"15"},
      {kRate, u"0", ServiceParamStore::BadNumber, u"15"},  // the write pass needs a period
      {kRate, u"99999999999999", ServiceParamStore::BadNumber, u"15"},
      {kLogPeriodRow, u"дни", ServiceParamStore::BadNumber, nullptr},
      {kLogPeriodRow, u" -3", ServiceParamStore::BadNumber, nullptr},
      {kLogPeriodRow, u"0", ServiceParamStore::Changed, u"0"},  // keeps every log file
      {kLogPeriodRow, u"2147483647", ServiceParamStore::Changed, u"2147483647"},
      {kHttpPortRow, u"8080", ServiceParamStore::Changed, u"8080"},
      {kHttpPortRow, u"abc", ServiceParamStore::BadPort, u"8080"},
      {kHttpPortRow, u"0", ServiceParamStore::BadPort, u"8080"},
      {kSslPortRow, u"65536", ServiceParamStore::BadPort, nullptr},
      {kSslPortRow, u"65535", ServiceParamStore::Changed, u"65535"},
      {kSslPortRow, u"1", ServiceParamStore::Changed, u"1"},
      {kDebugRow, nullptr, ServiceParamStore::Changed, u"1"},
      {kDebugRow, nullptr, ServiceParamStore::Changed, u"0"},
      {kCert, u" /etc/qiro/cert.pem", ServiceParamStore::Changed, u" /etc/qiro/cert.pem"},
      {kKey, u"/etc/qiro/key.pem", ServiceParamStore::Changed, u"/etc/qiro/key.pem"},
      {kKey, u"/etc/qiro/key.pem", ServiceParamStore::Unchanged, u"/etc/qiro/key.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row);
    if (c.typed)
      ASSERT_TRUE(UserEdit(grid_.Get(), c.row, 1, c.typed));
    else
      ASSERT_TRUE(UserToggle(grid_.Get(), c.row, 1));
    EXPECT_EQ(StoreServiceParam(*grid_, params_, c.row, 1), c.result);
    const char16_t* attribute = kServiceParamRows[c.row].attribute;
    // Absence is checked by searching for the node, so an attribute written with empty text would
    // fail here.
    if (c.stored)
      EXPECT_EQ(std::u16string(params_->GetAttribute(attribute)), c.stored);
    else
      EXPECT_EQ(params_->FindChild(kFindAttributes, attribute), nullptr);
  }
  // A label cell writes nothing.
  EXPECT_EQ(StoreServiceParam(*grid_, params_, kRate, 0), ServiceParamStore::Ignored);
  // Column 1 is the value column, so it is the row past the table's end that gets this answer.
  EXPECT_EQ(StoreServiceParam(*grid_, params_, 99, 1), ServiceParamStore::Ignored);
}

TEST_F(ServiceParamsTest, RetypingTheShownValueChangesNothing) {
  FillServiceParams(*grid_, params_);
  // The typed text is compared with the value shown, so retyping a default counts as Unchanged
  // although no attribute exists. The std::pair in the first entry fixes the element type for the
  // braced ones after it.
  for (auto [row, typed] : {std::pair{kHttpPortRow, u"6477"}, {kRate, u"5000"}, {kCert, u""}}) {
    ASSERT_TRUE(UserEdit(grid_.Get(), row, 1, typed));
    EXPECT_EQ(StoreServiceParam(*grid_, params_, row, 1), ServiceParamStore::Unchanged);
  }
  EXPECT_EQ(AttributeCount(), 0u);
}

}  // namespace
}  // namespace qiro::admin
