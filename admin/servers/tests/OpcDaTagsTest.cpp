// The OPC DA tag browser without a display, against the simulated plant
// server through the bridge library: levels opened on demand, checked tags
// in nested folders, the element count of arrays, item properties in the
// grid of the user-interface stand-in, and the failures.
#include <gtest/gtest.h>

#include "admin/gisui/AdminLibraries.h"
#include "admin/res/AdminResources.h"
#include "admin/servers/OpcDaLibrary.h"
#include "admin/servers/OpcDaServerTagsDlg.h"
#include "admin/servers/ServerPage.h"
#include "admin/servers/ServerResources.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/com/Activation.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Modal.h"
#include "platform/win32/Messages.h"
#include "platform/win32/TestSupport.h"
#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/Simulator.h"
#include "standins/opcda-sim/tests/Fixtures.h"

namespace qiro::admin {
namespace {

using namespace mfc;

// Gives each test a freshly loaded simulator, a virtual clock and a message box handler that
// records the text and answers OK, so no box waits for a user. TearDown also checks that the test
// left no server object alive.
class OpcDaTags : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM is initialised before anything that uses it, and CoUninitialize comes last in TearDown.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    win32::test::UseVirtualClock(2026, 1, 1);
    sim().Load(opcdasim::ParseSimConfig(opcdasim::testing::kPlantConfig));
    RegisterAdminResources();
    RegisterServerDialogResources();
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& box) {
      boxes.push_back(box.text);
      return IDOK;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(previous_);
    // The library is unbound and the message queue drained before live objects are counted, so
    // that references released by either step are already gone. The simulator is unloaded only
    // after the count.
    UnbindOPCDALibrary();
    win32::MSG msg{};
    while (win32::PeekMessageW(&msg, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessageW(&msg);
    EXPECT_EQ(sim().LiveObjects(), 0);
    sim().Unload();
    win32::test::UseRealClock();
    CoUninitialize();
  }
  static opcdasim::Simulator& sim() { return opcdasim::Simulator::Instance(); }

  // The ProgID is set first because creating the window is what connects. Create succeeds even if
  // the server cannot be reached; that failure shows in GetResult and in the recorded boxes.
  void Open(COPCDAServerTagsDlg& dlg, const char16_t* progId = u"Qiro.SimDA.Tree.1") {
    dlg.m_strProgID = progId;
    ASSERT_TRUE(dlg.Create(IDD_OPCDA_SERVER_TAGS));
  }
  // Walks down from the root, matching one item text per level. It opens nothing, so a level that
  // was never expanded yields null; an empty path yields the root.
  static HTREEITEM Find(COPCDAServerTagsDlg& dlg, std::initializer_list<const char16_t*> path) {
    CTreeCtrl& tree = dlg.Tree();
    HTREEITEM item = tree.GetRootItem();
    for (const char16_t* name : path) {
      HTREEITEM child = tree.GetChildItem(item);
      while (child && tree.GetItemText(child) != name) child = tree.GetNextSiblingItem(child);
      if (!child) return nullptr;
      item = child;
    }
    return item;
  }
  // Pumps the queue after the click, so that whatever the dialog posted to itself has run before
  // the test goes on.
  static void Click(COPCDAServerTagsDlg& dlg, std::initializer_list<const char16_t*> path) {
    dlg.Tree().UserClick(Find(dlg, path), true);
    PumpQueuedMessages();
  }

  std::vector<std::u16string> boxes;
  MessageBoxHandler previous_;
};

TEST_F(OpcDaTags, BrowseCheckAndCollect) {
  COPCDAServerTagsDlg dlg;
  Open(dlg);
  EXPECT_EQ(dlg.GetResult(), 0) << "still open";
  CTreeCtrl& tree = dlg.Tree();
  EXPECT_EQ(tree.GetItemText(tree.GetRootItem()), u"Qiro.SimDA.Tree.1");
  // Root: A, B, X, W, Z; the lower levels wait.
  EXPECT_EQ(tree.GetCount(), 6u);
  // X has to be opened before Y can be found. The two levels add three items to the first six;
  // closing and reopening X must not add them again.
  tree.UserExpand(Find(dlg, {u"X"}), true);
  tree.UserExpand(Find(dlg, {u"X", u"Y"}), true);
  tree.UserExpand(Find(dlg, {u"X"}), false);
  tree.UserExpand(Find(dlg, {u"X"}), true);
  EXPECT_EQ(tree.GetCount(), 9u) << "each level once";

  Click(dlg, {u"A"});
  Click(dlg, {u"X", u"Y", u"y1"});
  Click(dlg, {u"Z"});  // an empty branch adds nothing
  dlg.OnOK();
  EXPECT_EQ(dlg.GetResult(), IDOK);
  // Each choice holds the array count, the folder and the item ID. The folder joins the tree names
  // with a trailing backslash and is empty for an item directly under the root, while the ID
  // "X.Y.y1" has the server's own form.
  EXPECT_EQ(dlg.m_choices, (std::vector<DATagChoice>{{0, u"", u"A"}, {0, u"X\\Y\\", u"X.Y.y1"}}));
}

TEST_F(OpcDaTags, ArrayCountIsWrittenIntoTheBrowseTreeWithinItsLimits) {
  COPCDAServerTagsDlg dlg;
  Open(dlg);
  EXPECT_FALSE(dlg.GetDlgItem(IDC_VALUE_ARRAY)->IsWindowEnabled());
  CTreeCtrl& tree = dlg.Tree();
  tree.UserSelect(Find(dlg, {u"B"}));
  EXPECT_TRUE(dlg.GetDlgItem(IDC_VALUE_ARRAY)->IsWindowEnabled());
  EXPECT_TRUE(dlg.GetDlgItem(IDC_HOST)->IsWindowEnabled());
  ConfigNode* b = DaNodeOf(tree, Find(dlg, {u"B"}));

  // BM_SETCHECK changes the state without sending BN_CLICKED; the count reaches the node through
  // the text changes that follow.
  dlg.GetDlgItem(IDC_VALUE_ARRAY)->SendMessage(BM_SETCHECK, BST_CHECKED);
  // The count is held between 1 and 100: 0 and -3 become 1, 500 becomes 100, and text that is no
  // number counts as 1.
  const std::pair<const char16_t*, int32_t> typed[] = {{u"5", 5},     {u"0", 1},   {u"-3", 1},
                                                       {u"500", 100}, {u"abc", 1}, {u"2000000000", 100}};
  for (const auto& [text, count] : typed) {
    SetItemText(dlg, IDC_HOST, text);
    // The default of -1 lies outside the allowed range, so a missing attribute cannot pass for a
    // stored count.
    EXPECT_EQ(b->GetAttributeInt(u"ItemArray", -1), count);
  }
  // The last typed value left 100 in the node; typing 5 again gives the choice below its count.
  SetItemText(dlg, IDC_HOST, u"5");
  Click(dlg, {u"B"});
  dlg.OnOK();
  EXPECT_EQ(dlg.m_choices, (std::vector<DATagChoice>{{5, u"", u"B"}}));

  // Unchecking "Массив значений" makes it a single value again.
  dlg.GetDlgItem(IDC_VALUE_ARRAY)->SendMessage(BM_SETCHECK, BST_UNCHECKED);
  // The click notification is sent by hand because BM_SETCHECK does not raise it; it is what sets
  // the count to 0, meaning a single value.
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(IDC_VALUE_ARRAY), BN_CLICKED), LPARAM(dlg.GetDlgItem(IDC_VALUE_ARRAY)));
  EXPECT_EQ(b->GetAttributeInt(u"ItemArray", -1), 0);

  // Selecting a leaf shows its count; a branch disables the controls.
  b->SetAttributeInt(u"ItemArray", 7);
  tree.UserSelect(Find(dlg, {u"A"}));
  tree.UserSelect(Find(dlg, {u"B"}));
  EXPECT_EQ(dlg.GetDlgItem(IDC_VALUE_ARRAY)->SendMessage(BM_GETCHECK), BST_CHECKED);
  EXPECT_EQ(ItemText(dlg, IDC_HOST), u"7");
  EXPECT_EQ(b->GetAttributeInt(u"ItemArray", -1), 7);
  tree.UserSelect(Find(dlg, {u"X"}));
  EXPECT_FALSE(dlg.GetDlgItem(IDC_VALUE_ARRAY)->IsWindowEnabled());
}

TEST_F(OpcDaTags, PropertiesOfTheSelectedItemOnlyWhenAsked) {
  // The user-interface stand-in's grid, headless.
  win32::HMODULE module = LoadModuleLibrary(gis::kUiLibraryFile);
  ASSERT_NE(module, nullptr);
  com::ComPtr<IUiRoot> library;
  ASSERT_TRUE(CheckLibraryApi(gis::kUiLibraryFile, module, library.ReleaseAndGetVoidAddressOf(), gis::kUiLibraryLevel));
  // Set before the dialog is created, since the dialog builds its grid from this library. The
  // inner scope destroys the dialog before the pointer is cleared and the library released.
  TheAdminLibraries().uiRoot = library.Get();
  {
    COPCDAServerTagsDlg dlg;
    Open(dlg);
    ASSERT_NE(dlg.Grid(), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(IDC_GRID_PLACE), nullptr) << "the grid took the placeholder's place";
    EXPECT_NE(dlg.GetDlgItem(int(kGridControlId)), nullptr);

    // Drops the calls recorded while the dialog opened, so the check below sees only what the
    // selection caused.
    sim().ClearCalls();
    dlg.Tree().UserSelect(Find(dlg, {u"A"}));
    EXPECT_TRUE(sim().Calls("QueryAvailableProperties").empty()) << "nothing read while the box is unchecked";

    CheckButton(dlg, IDC_READ_PROPERTIES, true);
    // A is already selected, so B is chosen in between to make the return to A a real selection
    // change with the box checked.
    dlg.Tree().UserSelect(Find(dlg, {u"B"}));
    dlg.Tree().UserSelect(Find(dlg, {u"A"}));
    IPropertyGrid& grid = *dlg.Grid();
    // Keyed by property name, so the checks do not depend on the order of the rows.
    std::map<std::u16string, std::u16string> rows;
    for (LONG row = 0; row < 7; ++row) rows[grid.GetCellText(row, 0)] = grid.GetCellText(row, 1);
    EXPECT_EQ(rows[u"EU Units"], u"m3/h");
    EXPECT_EQ(rows[u"Item Value"], u"1.5");
    EXPECT_EQ(rows.count(u"Item Description"), 0u) << "a property the server could not read is left out";

    dlg.Tree().UserSelect(Find(dlg, {u"B"}));
    bool arrayShown = false;
    for (LONG row = 0; row < 6; ++row) arrayShown |= grid.GetCellText(row, 1) == u"1; 2; 3; ";
    EXPECT_TRUE(arrayShown) << "an array value shows its elements";
  }
  TheAdminLibraries().uiRoot = nullptr;
  library.Reset();
}

TEST_F(OpcDaTags, FailuresCancelOrLeaveOnlyTheRoot) {
  {
    COPCDAServerTagsDlg dlg;
    Open(dlg, u"Qiro.Unknown.1");
    // An unknown server cancels the dialog with one message, whereas a library that cannot be
    // loaded, tried further down, leaves it open with result 0.
    EXPECT_EQ(dlg.GetResult(), IDCANCEL);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Не удалось соединиться с сервером Qiro.Unknown.1.");
  }
  // Returns the binding to its untried state; otherwise the library bound so far would stay in use
  // and the failing loader would never be asked.
  UnbindOPCDALibrary();
  OpcDaModuleAccess missing{[](std::u16string_view) -> win32::HMODULE { return nullptr; },
                            [](win32::HMODULE, const char*) -> void* { return nullptr; }, [](win32::HMODULE) {}};
  SetOpcDaModuleAccess(missing);
  {
    COPCDAServerTagsDlg dlg;
    Open(dlg);
    EXPECT_EQ(dlg.GetResult(), 0);
    EXPECT_EQ(dlg.Tree().GetCount(), 1u) << "only the root without the library";
    // The empty path clicks the root itself, which must not produce a choice.
    Click(dlg, {});
    dlg.OnOK();
    EXPECT_TRUE(dlg.m_choices.empty());
  }
  SetOpcDaModuleAccess({});
}

}  // namespace
}  // namespace qiro::admin
