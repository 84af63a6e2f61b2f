// Help requests of the framework as HTML Help, and what the program says
// when the help cannot be shown.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "admin/app/HtmlHelp.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/res/AdminResources.h"
#include "platform/mfc/App.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/Wnd.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

// The last three rows hold the default branch: a command without a counterpart yields no value,
// not a zero command.
TEST(HelpTest, WinHelpCommandsMapToHtmlHelp) {
  struct Case {
    mfc::UINT winHelp;
    std::optional<mfc::UINT> html;
  } cases[] = {
      {mfc::HELP_CONTEXT, HH_HELP_CONTEXT},
      {mfc::HELP_INDEX, HH_DISPLAY_TOC},
      {mfc::HELP_FINDER, HH_DISPLAY_TOC},
      {mfc::HELP_QUIT, std::nullopt},
      {0x0101, std::nullopt},
      {0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlHelpCommandFor(c.winHelp), c.html) << c.winHelp;
}

// Records help requests and message boxes instead of showing them, with a child window inside a
// frame as possible callers. Both handlers capture the fixture, so TearDown has to put the
// previous ones back before it is destroyed.
class ShowHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAdminResources();
    FreeLanguageData();
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/qiro-help-XXXXXX";
    folder_ = mkdtemp(pattern);
    frame_.CreateEx(0, u"Frame", nullptr, mfc::WS_OVERLAPPEDWINDOW, mfc::RECT{0, 0, 100, 100}, nullptr, 0);
    child_.CreateEx(0, u"Child", nullptr, mfc::WS_CHILD, mfc::RECT{0, 0, 10, 10}, &frame_, 5);
    previousBox_ = mfc::SetMessageBoxHandler([this](const mfc::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return mfc::IDOK;
    });
    previousHelp_ = mfc::SetHelpHandler([this](const mfc::HelpRequest& r) {
      asked_.push_back(r);
      // The answer tells HtmlHelpW whether help was shown; false sends it down its failure path.
      return shows_;
    });
  }
  void TearDown() override {
    mfc::SetHelpHandler(previousHelp_);
    mfc::SetMessageBoxHandler(previousBox_);
    std::filesystem::remove_all(folder_);
  }
  // Builds the path only; the file does not exist until a test writes it.
  std::u16string HelpFile() const { return text::Utf8ToUtf16((folder_ / "QiroOPC.chm").string()); }

  std::filesystem::path folder_;
  mfc::CWnd frame_;
  mfc::CWnd child_;
  mfc::MessageBoxHandler previousBox_;
  mfc::HelpHandler previousHelp_;
  std::vector<mfc::MessageBoxRequest> boxes_;
  std::vector<mfc::HelpRequest> asked_;
  bool shows_ = true;
};

TEST_F(ShowHelpTest, ContextHelpGoesToThePopupWindowOfTheTopLevelParent) {
  ShowHtmlHelp(&child_, HelpFile(), 42, HH_HELP_CONTEXT);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].file, HelpFile() + u">Popup");
  // The child was passed, but the request is made for its top-level parent.
  EXPECT_EQ(asked_[0].owner, &frame_);
  EXPECT_EQ(asked_[0].command, HH_HELP_CONTEXT);
  EXPECT_EQ(asked_[0].data, 42u);
  ShowHtmlHelp(&frame_, HelpFile(), 0, HH_DISPLAY_TOC);
  EXPECT_EQ(asked_[1].file, HelpFile());
  EXPECT_TRUE(boxes_.empty());
  // Without a main window nothing happens.
  ShowHtmlHelp(nullptr, HelpFile(), 0, HH_DISPLAY_TOC);
  // Still two, because the null window returns before the handler is asked.
  EXPECT_EQ(asked_.size(), 2u);
}

TEST_F(ShowHelpTest, FailureShowsTheDescriptionElseTheFrameworkMessage) {
  // The folder is still empty here, so the first failure finds no file and has a description to
  // show.
  shows_ = false;
  ShowHtmlHelp(&frame_, HelpFile(), 0, HH_DISPLAY_TOC);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"The help file was not found: " + HelpFile());
  // The type also carries the button bits, so the icon part is masked out for the comparison.
  EXPECT_EQ(boxes_[0].type & mfc::MB_ICONMASK, mfc::MB_ICONWARNING);

  // The file is there, but nothing on this system shows compiled help.
  std::ofstream(folder_ / "QiroOPC.chm") << "ITSF";
  // The temporary stream was closed at the end of its statement, so the file is on disk by now.
  // This command appends ">Popup", which also shows that the suffix is cut before the file is
  // looked up: otherwise the box would again report it as not found.
  ShowHtmlHelp(&frame_, HelpFile(), 7, HH_HELP_CONTEXT);
  ASSERT_EQ(boxes_.size(), 2u);
  // The description is empty this time, which selects the general message from the resources.
  EXPECT_EQ(boxes_[1].text, u"Не удалось запустить справку.");
}

}  // namespace
}  // namespace qiro::admin
