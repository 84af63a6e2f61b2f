// The modal seams: message boxes and file dialogs answered by scripts;
// filters matched without case.
#include <gtest/gtest.h>

#include "platform/mfc/Constants.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/Resources.h"

namespace qiro::mfc {
namespace {

// Puts scripted handlers in the user's place, so that modal calls return at once. Setting a
// handler returns the former one, and the tests put it back at the end because it is shared by the
// whole process. The handler receives the request as the user would see it, and its answer becomes
// the result of AfxMessageBox or DoModal.
TEST(MessageBoxes, ScriptAnswersAndSeesTextCaptionAndType) {
  ModuleResources(nullptr).AddString(2082, u"Сохранить сделанные изменения?");
  SetMessageBoxCaption(u"QiroOPC");
  std::vector<MessageBoxRequest> asked;
  auto old = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    asked.push_back(r);
    return IDNO;
  });
  EXPECT_EQ(AfxMessageBox(2082, MB_ICONQUESTION | MB_YESNO), IDNO);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, u"Сохранить сделанные изменения?");
  EXPECT_EQ(asked[0].caption, u"QiroOPC");
  EXPECT_EQ(asked[0].type, MB_ICONQUESTION | MB_YESNO);
  SetMessageBoxHandler(std::move(old));
}

TEST(FileFilters, ParsedFromTheResourceFormAndMatchedWithoutCase) {
  // Blanks around the bars are trimmed, and the closing double bar adds no empty third filter.
  auto filters = ParseFileFilter(u"Файлы журналов (.log) | *.log |Все файлы (*.*) | *.* ||");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].label, u"Файлы журналов (.log)");
  EXPECT_EQ(filters[0].patterns, (std::vector<std::u16string>{u"*.log"}));
  EXPECT_EQ(filters[1].patterns, (std::vector<std::u16string>{u"*.*"}));
  auto certs = ParseFileFilter(u"Certificates|*.der;*.pem|");
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0].patterns.size(), 2u);

  EXPECT_TRUE(MatchesPattern(u"client.DER", u"*.der"));
  EXPECT_TRUE(MatchesPattern(u"client.der", u"*.DER"));
  EXPECT_TRUE(MatchesPattern(u"Журнал.LOG", u"*.log"));
  // The pattern has to cover the whole name, not just occur in it.
  EXPECT_FALSE(MatchesPattern(u"client.der.bak", u"*.der"));
  EXPECT_TRUE(MatchesPattern(u"noext", u"*"));
  EXPECT_TRUE(MatchesPattern(u"a.b", u"?.?"));
}

TEST(FileDialogs, ScriptChoosesAndTheDefaultExtensionIsAdded) {
  FileDialogRequest seen;
  auto old = SetFileDialogHandler([&](const FileDialogRequest& r) -> std::optional<FileDialogAnswer> {
    seen = r;
    // The answer has no extension, so the dialog adds the default one. That was given as ".log",
    // but the request carries it without the dot.
    return FileDialogAnswer{u"/tmp/today", 1};
  });
  CFileDialog dlg(FALSE, u".log", nullptr, 0, u"Файлы журналов (.log) | *.log |Все файлы (*.*) | *.* ||");
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetPathName(), u"/tmp/today.log");
  EXPECT_EQ(dlg.GetFileExt(), u"log");
  EXPECT_FALSE(seen.open);
  EXPECT_EQ(seen.defaultExtension, u"log");
  EXPECT_EQ(seen.filters.size(), 2u);

  // An empty answer stands for cancelling. The handler returned here is dropped, since old still
  // holds the one to restore.
  SetFileDialogHandler([](const FileDialogRequest&) { return std::optional<FileDialogAnswer>(); });
  CFileDialog cancelled(TRUE);
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  SetFileDialogHandler(std::move(old));
}

}  // namespace
}  // namespace qiro::mfc
