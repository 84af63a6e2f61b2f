/*
 * Edits one layer's path and logon and passes its open and close commands to the frame. UpdateData
 * drives DoDataExchange: loading takes the logon from the element through m_edit, and saving hands
 * the boxes' values back to m_edit, which decides whether the element changes. Between the two,
 * the change handlers feed m_edit's flags, and the open command uses these to tell whether a save
 * must come first.
 */
#include "admin/pages/PpgLayer.h"

#include "admin/gisui/AdminLibraries.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/FrameMessages.h"
#include "admin/res/PageDialogs.h"
#include "admin/tree/TreeItem.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Modal.h"

namespace qiro::admin {

using namespace mfc;

namespace {
constexpr int kPathCapacity = 260;
}  // namespace

BEGIN_MESSAGE_MAP(CPpgLayer, CTreePropertyPage)
  ON_BN_CLICKED(IDC_PPG_OPEN, &CPpgLayer::OnBnClickedOpen)
  ON_BN_CLICKED(IDC_PPG_CLOSE, &CPpgLayer::OnBnClickedClose)
  ON_BN_CLICKED(IDC_PPG_ADD, &CPpgLayer::OnBnClickedSave)
  ON_BN_CLICKED(IDC_PPG_DELETE, &CPpgLayer::OnBnClickedCancel)
  ON_BN_CLICKED(IDC_PPG_BROWSE, &CPpgLayer::OnBnClickedBrowse)
  ON_UPDATE_COMMAND_UI(IDC_PPG_OPEN, &CPpgLayer::OnUpdateOpenClose)
  ON_UPDATE_COMMAND_UI(IDC_PPG_CLOSE, &CPpgLayer::OnUpdateOpenClose)
  ON_BN_CLICKED(IDC_PPG_WINDOWS_LOGON, &CPpgLayer::OnLoginKindClicked)
  ON_BN_CLICKED(IDC_PPG_USER_LOGON, &CPpgLayer::OnLoginKindClicked)
  ON_CONTROL_RANGE(EN_CHANGE, IDC_PPG_PATH, IDC_PPG_PASSWORD, &CPpgLayer::OnEditChange)
END_MESSAGE_MAP()

CPpgLayer::CPpgLayer() : CTreePropertyPage(IDD_PPG_LAYER) {}

// An item that isn't a layer leaves m_pLayer null; the other methods test for that.
BOOL CPpgLayer::SetItem(CTreeItem* item) {
  m_pLayer = dynamic_cast<CTreeItemLayer*>(item);
  return CTreePropertyPage::SetItem(item);
}

bool CPpgLayer::IsWindowsLogon() const {
  auto* radio = static_cast<CButton*>(GetDlgItem(IDC_PPG_WINDOWS_LOGON));
  return radio && radio->GetCheck() == BST_CHECKED;
}

void CPpgLayer::DoDataExchange(CDataExchange* dx) {
  ConfigNode* element = m_pLayer ? m_pLayer->element : nullptr;
  CString path;
  LayerLogon logon;
  if (!dx->m_bSaveAndValidate) {
    logon = m_edit.Load(element);
    if (m_pLayer) path = m_pLayer->text;
  }
  // Radio index within the group: 0 is Windows credentials, 1 is login and password. The save
  // below turns 0 back into true.
  int kind = logon.windows ? 0 : 1;
  CString user(logon.user), password(logon.password);
  DDX_Text(dx, IDC_PPG_PATH, path);
  DDX_Radio(dx, IDC_PPG_WINDOWS_LOGON, kind);
  DDX_Text(dx, IDC_PPG_LOGIN, user);
  DDX_Text(dx, IDC_PPG_PASSWORD, password);
  if (!dx->m_bSaveAndValidate) {
    // Runs after the radio is set, because OnLoginKind reads the kind from the button itself.
    OnLoginKind(false);
    return;
  }
  if (path.IsEmpty()) {
    MessageBoxStringId(IDS_LAYER_PATH_EMPTY, u"", MB_ICONINFORMATION);
    dx->PrepareCtrl(IDC_PPG_PATH);
    // Fail throws, so an empty path ends the save before the item or the element is touched and
    // UpdateData returns FALSE.
    dx->Fail();
  }
  if (m_pLayer) m_pLayer->text = path.str();
  if (m_edit.Store(element, LayerLogon{kind == 0, user.str(), password.str()})) SetFrameModified();
}

void CPpgLayer::SetupLayout() {
  m_layout.SetAnchor(IDC_PPG_ADD, LAYOUT_RIGHT);
  m_layout.SetAnchor(IDC_PPG_DELETE, LAYOUT_RIGHT);
  m_layout.SetAnchor(IDC_PPG_SEPARATOR, LAYOUT_LEFT | LAYOUT_RIGHT);
  m_layout.SetAnchor(IDC_PPG_SEPARATOR2, LAYOUT_LEFT | LAYOUT_RIGHT);
}

void CPpgLayer::OnLoginKind(bool byClick) {
  bool windows = IsWindowsLogon();
  for (int id : {IDC_PPG_LOGIN_LABEL, IDC_PPG_PASSWORD_LABEL, IDC_PPG_LOGIN, IDC_PPG_PASSWORD})
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(!windows);
  // After a load the edit already knows the kind.
  bool empty = byClick ? m_edit.LogonKindChosen(windows, true) : windows;
  if (empty) {
    // Setting the text raises EN_CHANGE, which must not count as the user's own edit.
    NotificationsOff quiet;
    for (int id : {IDC_PPG_LOGIN, IDC_PPG_PASSWORD})
      if (CWnd* c = GetDlgItem(id)) c->SetWindowText(u"");
  }
}

void CPpgLayer::OnEditChange(UINT id) {
  CWnd* edit = GetDlgItem(int(id));
  // A disabled box can't be typed in, so a change there comes from the program and is not an edit.
  if (!edit || !edit->IsWindowEnabled()) return;
  if (int(id) != IDC_PPG_PASSWORD) {
    m_edit.FieldEdited();
    return;
  }
  // If the box showed "abc" and X is typed at its end, it now holds "abcX"; the edit returns "X",
  // which replaces the whole text. The caret would then stand at the start, so it is moved to
  // position 1.
  if (std::optional<std::u16string> typed = m_edit.PasswordEdited(edit->GetWindowText().view())) {
    NotificationsOff quiet;
    edit->SetWindowText(typed->c_str());
    const int end = int(typed->size());
    edit->SendMessage(EM_SETSEL, WPARAM(end), LPARAM(end));  // typing goes on behind it
  }
}

void CPpgLayer::OnBnClickedOpen() {
  // Pending edits are stored before opening, and a refused save, such as one with an empty path,
  // stops the command.
  if (m_edit.HasChanges() && !UpdateData(TRUE)) return;
  // The first parameter tells what the pointer is: here 1 goes with a tree item, while the layer
  // list sends 0 with an element. For WM_SAVECLOSELAYER the two values are the other way round.
  SendToFrame(WM_OPENLAYER, 1, LPARAM(m_pItem));
}

void CPpgLayer::OnBnClickedClose() { SendToFrame(WM_SAVECLOSELAYER, 0, LPARAM(m_pItem)); }

// On this page the shared add and delete button ids serve as save and cancel.
void CPpgLayer::OnBnClickedSave() { UpdateData(TRUE); }

// Loads the page from the element again, which drops the typed values and resets the edit flags.
void CPpgLayer::OnBnClickedCancel() { UpdateData(FALSE); }

// The button is never shown: a chosen file would only replace the item's
// text, not the element's "Path".
void CPpgLayer::OnBnClickedBrowse() {
  IGisRoot* gis = TheAdminLibraries().gisRoot;
  if (!gis) return;
  char16_t buffer[kPathCapacity] = {};
  if (!gis->ChooseLayerFile(0, 3, 4, buffer, kPathCapacity, 0)) return;
  buffer[kPathCapacity - 1] = 0;
  if (CWnd* path = GetDlgItem(IDC_PPG_PATH)) path->SetWindowText(buffer);
}

void CPpgLayer::OnUpdateOpenClose(CCmdUI* ui) {
  bool open = m_pLayer && m_pLayer->IsOpen();
  // One state drives both buttons, so exactly one of them is enabled at a time.
  ui->Enable(ui->m_nID == UINT(IDC_PPG_OPEN) ? !open : open);
}

}  // namespace qiro::admin
