// Dialogs from templates without a display: instantiation order and units,
// dialog-init combo items, EndDialog from OnInitDialog, modal runs on the
// layer's queue, data exchange that loads without change notifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/App.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Modal.h"

namespace qiro::mfc {
namespace {

constexpr UINT kDialogId = 9513;

// Rectangles are left, top, right, bottom in dialog units, not pixels. WS_GROUP on 1080 and again
// on the combo box bounds the radio group to 1080 and 1081, which DDX_Radio relies on.
DialogTemplate SampleTemplate() {
  DialogTemplate t;
  t.id = kDialogId;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
  t.caption = u"Слой";
  t.rect = {0, 0, 200, 120};
  t.items = {
      {kStaticClass, -1, u"&Путь к слою:", {}, SS_LEFT | WS_VISIBLE, 0, {8, 8, 60, 18}, {}},
      {kEditClass, 1016, u"", {}, ES_AUTOHSCROLL | WS_VISIBLE | WS_TABSTOP, 0, {64, 8, 192, 20}, {}},
      {kButtonClass, 1080, u"Windows", {}, BS_AUTORADIOBUTTON | WS_GROUP | WS_VISIBLE, 0, {8, 28, 100, 38}, {}},
      {kButtonClass, 1081, u"Логин", {}, BS_AUTORADIOBUTTON | WS_VISIBLE, 0, {8, 40, 100, 50}, {}},
      {kComboBoxClass, 1040, u"", {}, CBS_DROPDOWNLIST | WS_GROUP | WS_VISIBLE, 0, {8, 56, 100, 100}, {}},
      {kEditClass, 1019, u"", {}, WS_VISIBLE, 0, {8, 76, 100, 88}, {}},
      {kButtonClass, IDOK, u"OK", {}, BS_DEFPUSHBUTTON | WS_VISIBLE, 0, {90, 100, 140, 114}, {}},
      {kButtonClass, IDCANCEL, u"Отмена", {}, BS_PUSHBUTTON | WS_VISIBLE, 0, {144, 100, 194, 114}, {}},
  };
  return t;
}

// Puts the template and the combo box strings under the same id, so that creating the dialog finds
// both. Each test that needs them calls this itself and so does not depend on test order.
void RegisterSample() {
  ResourceSet& res = ModuleResources(nullptr);
  res.AddDialog(SampleTemplate());
  res.AddDlgInit(kDialogId, {DlgInitEntry::ComboString(1040, u"Basic256Sha256"),
                             DlgInitEntry::ComboString(1040, u"None"), DlgInitEntry::ComboString(1040, u"")});
}

// Records what exists at each stage of creation, and can end itself in two ways: directly from
// OnInitDialog, or by a posted OK that waits for the modal loop.
class LayerDialog : public CDialog {
 public:
  LayerDialog() : CDialog(kDialogId) {}
  std::vector<std::string> log;
  int childrenAtCreate = -1;
  int childrenAtInit = -1;
  // Zero means the dialog stays open after OnInitDialog; another value is handed to EndDialog as
  // the result.
  int endInInit = 0;
  bool postOk = false;
  CString path = u"/data/map.qlf";
  CString login;
  int kind = 1;
  int security = 1;
  int number = 5;
  CComboBox securityBox;

  int OnCreate(LPCREATESTRUCT cs) {
    childrenAtCreate = int(Children().size());
    return CDialog::OnCreate(cs);
  }
  BOOL OnInitDialog() override {
    childrenAtInit = int(Children().size());
    // The base class loads the controls through DoDataExchange, so the members must hold their
    // start values before the dialog is created.
    CDialog::OnInitDialog();
    if (endInInit) EndDialog(endInInit);
    // Posted, not sent, so that OK is handled from the queue after OnInitDialog has returned.
    if (postOk) PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    // Runs for both loading and saving. The combo box is attached first, so that securityBox is
    // already the control when DDX_CBIndex sets its selection.
    DDX_Control(dx, 1040, securityBox);
    DDX_Text(dx, 1016, path);
    DDX_Radio(dx, 1080, kind);
    DDX_CBIndex(dx, 1040, security);
    DDX_Text(dx, 1019, number);
  }
  // The low word of wParam is the id of the control that sent the notification, so the log tells
  // the two edits apart.
  void OnEditChange() { log.push_back("change " + std::to_string(AfxGetCurrentMessage()->wParam & 0xFFFF)); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LayerDialog, CDialog)
  ON_WM_CREATE()
  ON_EN_CHANGE(1016, &LayerDialog::OnEditChange)
  ON_EN_CHANGE(1019, &LayerDialog::OnEditChange)
END_MESSAGE_MAP()

TEST(DialogTemplate, ControlsFollowTemplateOrderUnitsAndInitData) {
  RegisterSample();
  LayerDialog dlg;
  ASSERT_TRUE(dlg.Create(kDialogId));
  // WM_CREATE reaches the dialog before any control is made; by OnInitDialog all eight are there.
  EXPECT_EQ(dlg.childrenAtCreate, 0);
  EXPECT_EQ(dlg.childrenAtInit, 8);
  std::vector<int> ids;
  for (CWnd* c : dlg.Children()) ids.push_back(c->GetDlgCtrlID());
  EXPECT_EQ(ids, (std::vector<int>{-1, 1016, 1080, 1081, 1040, 1019, IDOK, IDCANCEL}));
  // The window before the edit is the label, so sibling order follows the template too.
  EXPECT_EQ(dlg.GetDlgItem(1016)->GetWindow(GW_HWNDPREV)->GetWindowText(), u"&Путь к слою:");
  CRect client;
  dlg.GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 300, 195));  // 200 x 120 units at 6 x 13 base units
  CRect edit;
  dlg.GetDlgItem(1016)->GetWindowRect(&edit);
  dlg.ScreenToClient(&edit);
  // A horizontal unit is 6/4 pixel and a vertical one 13/8: 64 becomes 96, 192 becomes 288, 8
  // becomes 13, and 20 gives 32.5, rounded up to 33.
  EXPECT_EQ(edit, CRect(96, 13, 288, 33));
  // The member took over the combo box, with its dialog-init items.
  EXPECT_EQ(dlg.GetDlgItem(1040), &dlg.securityBox);
  ASSERT_EQ(dlg.securityBox.GetCount(), 3);
  CString item;
  dlg.securityBox.GetLBText(1, item);
  EXPECT_EQ(item, u"None");
  // security starts at 1, the second string added; the box has no sort style, so the strings keep
  // their order.
  EXPECT_EQ(dlg.securityBox.GetCurSel(), 1);
  // Loading raised no change notification; a later change of the text does.
  EXPECT_TRUE(dlg.log.empty());
  EXPECT_EQ(dlg.GetDlgItem(1016)->GetWindowText(), u"/data/map.qlf");
  dlg.GetDlgItem(1016)->SetWindowText(u"/data/other.qlf");
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"change 1016"}));
  // kind counts from the first button of the group: 0 is 1080 and 1 is 1081.
  EXPECT_EQ(static_cast<CButton*>(dlg.GetDlgItem(1081))->GetCheck(), BST_CHECKED);
  EXPECT_EQ(static_cast<CButton*>(dlg.GetDlgItem(1080))->GetCheck(), BST_UNCHECKED);
  dlg.DestroyWindow();
  // Destroying the dialog also detaches the member that took over the combo box.
  EXPECT_EQ(dlg.securityBox.GetSafeHwnd(), nullptr);
}

// Nothing is posted here that could end a loop, so DoModal must return on the result set during
// OnInitDialog.
TEST(DialogModal, EndDialogFromOnInitDialogNeverRunsTheLoop) {
  SetGuiThread();
  RegisterSample();
  LayerDialog dlg;
  dlg.endInInit = IDCANCEL;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST(DialogModal, OkSavesTheDataAndEndsTheLoop) {
  SetGuiThread();
  RegisterSample();
  LayerDialog dlg;
  dlg.postOk = true;
  // Differs from the default of 1, so the check below shows that this value made the trip to the
  // radio buttons and back.
  dlg.kind = 0;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.kind, 0);
  EXPECT_EQ(dlg.security, 1);
  EXPECT_EQ(dlg.path, u"/data/map.qlf");
}

// As the user sees it: a modal dialog made without a parent belongs to the
// program's main window (it is centred on it and keeps it from input).
TEST(DialogModal, WithoutAParentTheMainWindowOwnsIt) {
  SetGuiThread();
  RegisterSample();
  CWinApp app(u"Test");
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, u"Main", u"Главное", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300}, nullptr, 0));
  app.m_pMainWnd = &main;
  struct Owned : LayerDialog {
    CWnd* owner = nullptr;
    BOOL OnInitDialog() override {
      // Read during OnInitDialog, because the dialog's window no longer exists once DoModal
      // returns.
      owner = GetParent();
      return LayerDialog::OnInitDialog();
    }
  } dlg;
  dlg.endInInit = IDCANCEL;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.owner, &main);
  // Cleared before the window goes, so that the application does not keep a pointer to a destroyed
  // window.
  app.m_pMainWnd = nullptr;
  main.DestroyWindow();
}

TEST(DialogModal, FailedValidationKeepsTheDialogOpen) {
  SetGuiThread();
  RegisterSample();
  std::vector<std::u16string> boxes;
  // Answers message boxes without a display and keeps their texts. It refers to the local vector,
  // so the old handler must be put back before the test ends.
  auto old = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return IDOK;
  });
  LayerDialog dlg;
  ASSERT_TRUE(dlg.Create(kDialogId));
  dlg.GetDlgItem(1019)->SetWindowText(u"12x");
  EXPECT_FALSE(dlg.UpdateData(TRUE));
  EXPECT_EQ(boxes.size(), 1u);
  // "12x" is not a number: one box is shown, UpdateData fails and the member keeps its old 5.
  EXPECT_EQ(dlg.number, 5);
  dlg.GetDlgItem(1019)->SetWindowText(u" 42 ");
  // BM_SETCHECK changes just the button it is sent to, so the other one has to be cleared by hand
  // for the group to have a single choice.
  dlg.GetDlgItem(1080)->SendMessage(BM_SETCHECK, BST_CHECKED);
  dlg.GetDlgItem(1081)->SendMessage(BM_SETCHECK, BST_UNCHECKED);
  EXPECT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.number, 42);
  EXPECT_EQ(dlg.kind, 0);
  SetMessageBoxHandler(std::move(old));
}

TEST(PropertyPage, InMemoryTemplateMakesAChildWithoutCaption) {
  RegisterSample();
  DialogTemplate translated = SampleTemplate();
  translated.caption = u"Layer";
  translated.items[0].text = u"&Layer path:";
  CPropertyPage page(kDialogId);
  // With this flag the page is built from pResource in memory, not from the template registered
  // under its id. The changed label below proves which one was used. The template is a local and
  // must live until CreatePage is done.
  page.m_psp.dwFlags |= PSP_DLGINDIRECT;
  page.m_psp.pResource = &translated;
  CWnd area;
  ASSERT_TRUE(area.CreateEx(0, u"Area", u"", WS_VISIBLE, RECT{0, 0, 500, 400}, nullptr, 0xE900));
  ASSERT_TRUE(page.CreatePage(&area));
  EXPECT_EQ(page.GetParent(), &area);
  EXPECT_TRUE(page.GetStyle() & WS_CHILD);
  // The template itself asks for WS_POPUP and WS_CAPTION; making it a page replaces these with
  // WS_CHILD.
  EXPECT_FALSE(page.GetStyle() & WS_CAPTION);
  EXPECT_EQ(page.GetDlgItem(-1)->GetWindowText(), u"&Layer path:");
}

}  // namespace
}  // namespace qiro::mfc
