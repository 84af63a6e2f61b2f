// The shipped English language file translates the program's own resources:
// every string, menu item and dialog text it names exists, and they come
// out in English.
#include <gtest/gtest.h>

#include <filesystem>

#include "admin/lang/ModuleLanguage.h"
#include "admin/lang/tests/LangFixture.h"
#include "admin/res/AdminResources.h"
#include "admin/res/HistoryDialogs.h"
#include "admin/res/PageDialogs.h"
#include "admin/res/TestTagDialog.h"
#include "admin/servers/OpcUaServerDlg.h"
#include "admin/servers/ServerPage.h"
#include "admin/servers/ServerResources.h"
#include "platform/mfc/Constants.h"
#include "platform/win32/Modules.h"

namespace qiro::admin {
namespace {

using namespace mfc;

// Looks for a code unit in the Cyrillic block, U+0400 to U+04FF. Digits, Latin letters and an
// empty text give false, so a test using this proves only that no Russian letter is left, not that
// the English is right. Half-translated text is caught, since one letter is enough.
bool HasCyrillic(const std::u16string& text) {
  for (char16_t c : text)
    if (c >= u'\u0400' && c <= u'\u04FF') return true;
  return false;
}

// Runs each test against copies of the shipped language files in the folder of the base fixture,
// with English chosen as the language.
class EnglishFileTest : public test::LangFolder {
 protected:
  // The files and the program path are in place before any test asks for a translation. Language
  // data is freed first, so that nothing loaded for another program path or language is used here,
  // and the built-in resources are registered because the translations are compared with them.
  void SetUp() override {
    LangFolder::SetUp();
    for (const char* name : {"QiroOPCAdmin.en.lang", "en.lang.cfg"})
      std::filesystem::copy_file(std::filesystem::path(QIRO_ADMIN_LANG_SOURCE) / name, LangPath(name));
    win32::test::SetProgramPath(ProgramPath());
    FreeLanguageData();
    RegisterAdminResources();
    RegisterServerDialogResources();
    SetRegistry(u"en");
  }
  // Undoes the set-up in reverse: the language data and the program path go before the base class
  // tears down the folder they refer to.
  void TearDown() override {
    FreeLanguageData();
    win32::test::SetProgramPath(u"");
    LangFolder::TearDown();
  }
};

// Checks the file in both directions: a translation must differ from the built-in text, and a
// translated id must have a built-in text. A built-in string without a translation does not fail
// the test.
TEST_F(EnglishFileTest, EveryNamedStringExistsAndComesInEnglish) {
  const ModuleLanguage& language = GetModuleLanguage(nullptr);
  ASSERT_EQ(language.code, u"en");
  EXPECT_EQ(language.lcid, 1033);
  const ResourceSet& res = ModuleResources(nullptr);
  int translated = 0;
  for (const auto& [id, own] : res.Strings()) {
    if (const char16_t* text = GetTranslatedString(id, nullptr)) {
      ++translated;
      EXPECT_NE(std::u16string(text), own);
    }
  }
  // Without this an empty or unread language file would pass, because both loops check only the
  // ids that have a translation.
  EXPECT_GT(translated, 0);
  // Walks the whole range of 16-bit ids except 0, since a translation whose id is missing from the
  // built-in set would not turn up in the first loop. A failure prints the id in hexadecimal.
  for (uint32_t id = 1; id < 0x10000; ++id) {
    if (GetTranslatedString(id, nullptr)) {
      EXPECT_NE(res.FindString(id), nullptr) << std::hex << id;
    }
  }
}

// Finds the top-level menus by position, as popups are reached by their place in the bar, and the
// entries inside them by command id, so moving an entry within its popup does not break the test.
TEST_F(EnglishFileTest, MainMenuAndAboutBox) {
  HMENU menu = LoadMenuEx(nullptr, IDR_MAINFRAME);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuEntry(menu, 0, MF_BYPOSITION)->text, u"&File");
  EXPECT_EQ(GetMenuEntry(menu, 1, MF_BYPOSITION)->text, u"&Service");
  EXPECT_EQ(GetMenuEntry(GetSubMenu(menu, 1), 32773, MF_BYCOMMAND)->text, u"Restart");
  EXPECT_EQ(GetMenuEntry(menu, 2, MF_BYPOSITION)->text, u"&Help");
  EXPECT_EQ(GetMenuEntry(GetSubMenu(menu, 2), ID_APP_ABOUT, MF_BYCOMMAND)->text, u"&About QiroOPC Administrator...");
  EXPECT_EQ(GetMenuEntry(GetSubMenu(menu, 0), ID_APP_EXIT, MF_BYCOMMAND)->text, u"E&xit");
  // The keys are shown beside their items, as in the built-in menu.
  EXPECT_EQ(GetMenuEntry(GetSubMenu(menu, 0), 32770, MF_BYCOMMAND)->text, u"&Save\tCtrl+S");
  EXPECT_EQ(GetMenuEntry(GetSubMenu(menu, 2), ID_HELP_INDEX, MF_BYCOMMAND)->text, u"&Help\tF1");
  DestroyMenu(menu);

  const TranslatedDialog* about = GetDialogTemplate(nullptr, IDD_ABOUTBOX);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->dialog.caption, u"About QiroOPC Administrator");
  for (const auto& item : about->dialog.items) {
    EXPECT_FALSE(HasCyrillic(item.text)) << "untranslated control " << item.id;
  }
}

// Five of the template's eleven items have no text: the two placeholders, the combo box, the edit
// field and the separator. Leaving them out gives six texts in template order, so adding or moving
// a labelled control means changing the expected list too.
TEST_F(EnglishFileTest, TestTagWindowLabelsByTheirText) {
  const TranslatedDialog* dialog = GetDialogTemplate(nullptr, IDD_OPC_TEST_TAG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->dialog.caption, u"Tag test");
  std::vector<std::u16string> texts;
  for (const auto& item : dialog->dialog.items) {
    if (!item.text.empty()) texts.push_back(item.text);
  }
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Read mode:", u"Period (ms):", u"Reply:", u"Start", u"Stop", u"OK"}));
  // The literals differ in length, but std::pair deduces a pointer for both, so the two pairs have
  // one type and fit in a braced list. The %1 must survive translation, because the error is put
  // in its place later.
  for (auto [id, english] : {std::pair{IDS_CONNECTION_LOST, u"the connection to the server is lost"},
                             std::pair{IDS_CONNECT_FAILED, u"could not connect to the server: %1"}}) {
    const char16_t* text = GetTranslatedString(id, nullptr);
    ASSERT_NE(text, nullptr) << id;
    EXPECT_EQ(std::u16string(text), english);
  }
}

TEST_F(EnglishFileTest, PagesHaveNoRussianLeft) {
  for (UINT id : {IDD_PPG_LAYER_LIST, IDD_PPG_LAYER, IDD_PPG_OPC_FOLDER, IDD_PPG_SERVER_TAGS, IDD_PPG_OPC_CONFIG}) {
    const TranslatedDialog* dialog = GetDialogTemplate(nullptr, id);
    ASSERT_NE(dialog, nullptr) << id;
    EXPECT_FALSE(HasCyrillic(dialog->dialog.caption)) << id;
    for (const auto& item : dialog->dialog.items) EXPECT_FALSE(HasCyrillic(item.text)) << id << " control " << item.id;
  }
  std::vector<std::u16string> labels;
  // Labels with the id -1 cannot be looked up by id, so they are gathered in template order and
  // compared as a list. This also shows that each got its own translation and not that of another
  // label with the same id.
  for (const auto& item : GetDialogTemplate(nullptr, IDD_PPG_LAYER)->dialog.items)
    if (item.id == -1) labels.push_back(item.text);
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"&Layer path:", u"User:"}));
}

TEST_F(EnglishFileTest, MessageBoxButtons) {
  const struct {
    UINT id;
    const char16_t* text;
  } cases[] = {
      {IDS_BUTTON_OK, u"OK"}, {IDS_BUTTON_CANCEL, u"Cancel"}, {IDS_BUTTON_YES, u"Yes"}, {IDS_BUTTON_NO, u"No"}};
  for (const auto& c : cases) {
    const char16_t* text = GetTranslatedString(c.id, nullptr);
    ASSERT_NE(text, nullptr) << c.id;
    EXPECT_EQ(std::u16string(text), c.text);
  }
}

// Requires a caption on both templates and no Russian letters in their controls. The last check
// fills a translated string with two arguments, H for the database and T for the table, which
// shows that both placeholders are still there and in the right places.
TEST_F(EnglishFileTest, HistoryDialogAndPageHaveNoRussianLeft) {
  for (UINT id : {IDD_HISTORY_ADD_BASE, IDD_PPG_OPC_HISTORY}) {
    const TranslatedDialog* dialog = GetDialogTemplate(nullptr, id);
    ASSERT_NE(dialog, nullptr) << id;
    EXPECT_FALSE(dialog->dialog.caption.empty());
    for (const auto& item : dialog->dialog.items) EXPECT_FALSE(HasCyrillic(item.text)) << id << " control " << item.id;
  }
  EXPECT_EQ(FormatStringId2(IDS_HISTORY_BASE_CREATED, u"H", u"T").str(),
            u"The database H was created. The table T was added.");
}

TEST_F(EnglishFileTest, ServerDialogsAndTagBrowsersAreWhollyEnglish) {
  for (UINT id : {IDD_OPC_SERVER_ADD, IDD_OPCDA_SERVER, IDD_OPCUA_SERVER, IDD_REST_SERVER, IDD_OPCDA_SERVER_TAGS,
                  IDD_OPCUA_SERVER_TAGS, IDD_REST_SERVER_TAGS}) {
    const TranslatedDialog* dialog = GetDialogTemplate(nullptr, id);
    ASSERT_NE(dialog, nullptr) << id;
    EXPECT_FALSE(HasCyrillic(dialog->dialog.caption)) << "dialog " << id;
    for (const auto& item : dialog->dialog.items)
      EXPECT_FALSE(HasCyrillic(item.text)) << "dialog " << id << ", control " << item.id;
  }
}

// The first loop makes sure the templates exist before the lambda below dereferences them.
// Controls are picked by their index in the template, so inserting an item ahead of a checked one
// shifts the expected index.
TEST_F(EnglishFileTest, ServerDialogTextsByIdAndByLabelText) {
  for (UINT id : {IDD_OPC_SERVER_ADD, IDD_OPCDA_SERVER, IDD_OPCUA_SERVER, IDD_REST_SERVER, IDD_OPCUA_SERVER_TAGS})
    ASSERT_NE(GetDialogTemplate(nullptr, id), nullptr) << id;
  auto text = [](UINT dialogId, size_t index) {
    return GetDialogTemplate(nullptr, dialogId)->dialog.items.at(index).text;
  };
  EXPECT_EQ(GetDialogTemplate(nullptr, IDD_OPC_SERVER_ADD)->dialog.caption, u"Add OPC server");
  EXPECT_EQ(text(IDD_OPC_SERVER_ADD, 1), u"OK");
  EXPECT_EQ(text(IDD_OPC_SERVER_ADD, 2), u"Cancel");
  EXPECT_EQ(text(IDD_OPCDA_SERVER, 0), u"Host parameters");
  EXPECT_EQ(text(IDD_OPCDA_SERVER, 2), u"Local");
  EXPECT_EQ(text(IDD_OPCUA_SERVER, 12), u"User");
  EXPECT_EQ(text(IDD_REST_SERVER, 2), u"WEB service URL");
  EXPECT_EQ(GetDialogTemplate(nullptr, IDD_OPCUA_SERVER_TAGS)->dialog.caption, u"Select an OPC UA server node");
  const char16_t* cannotConnect = GetTranslatedString(IDS_CANNOT_CONNECT_SERVER, nullptr);
  ASSERT_NE(cannotConnect, nullptr);
  EXPECT_EQ(std::u16string(cannotConnect), u"Could not connect to the server %1.");
}

// Switching the kind of logon rewrites two labels at run time, so the template checks alone do not
// cover them. The page is created under a real parent and clicked through both kinds.
TEST_F(EnglishFileTest, OpcUaPageAuthenticationLabelsStayEnglish) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, u"Dialog", u"", 0, RECT{0, 0, 600, 500}, nullptr, 0));
  COPCUAServerDlg page;
  ASSERT_TRUE(page.Create(IDD_OPCUA_SERVER, &parent));
  const struct {
    int radio;
    const char16_t* first;
    const char16_t* second;
  } cases[] = {{1004, u"Certificate", u"Private key"}, {1081, u"User", u"Password"}};
  for (const auto& c : cases) {
    // 1004 lies outside the radio range 1080 to 1081, so its state is set by a call of its own.
    // Both states are set before the click is announced, because the message carries only the
    // control's id and handle, not its state.
    CheckRadio(page, 1080, 1081, c.radio);
    CheckButton(page, 1004, c.radio == 1004);
    // SendMessage returns after the handler has run, so the labels can be read at once.
    page.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(c.radio), BN_CLICKED), LPARAM(page.GetDlgItem(c.radio)));
    EXPECT_EQ(ItemText(page, 1049), c.first);
    EXPECT_EQ(ItemText(page, 1050), c.second);
  }
  page.DestroyWindow();
  parent.DestroyWindow();
}

}  // namespace
}  // namespace qiro::admin
