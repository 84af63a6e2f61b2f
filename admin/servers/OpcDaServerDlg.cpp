/*
 * Collects the settings for an OPC DA server and fills the server list by asking the chosen host
 * through the bridge library. Opening the page sets the defaults and refreshes the list once; each
 * refresh connects, enumerates and disconnects again. On saving, DoDataExchange copies the
 * controls into m_params, which the add-server dialog reads. Idle updates enable only the fields
 * that belong to the selected radio buttons.
 */
#include "admin/servers/OpcDaServerDlg.h"

#include "admin/servers/OpcDaLibrary.h"
#include "admin/servers/ServerResources.h"
#include "platform/com/Memory.h"
#include "platform/mfc/Constants.h"

namespace qiro::admin {

using namespace mfc;

BEGIN_MESSAGE_MAP(COPCDAServerDlg, COPCServerPage)
  ON_MESSAGE(WM_KICKIDLE, &COPCDAServerDlg::OnKickIdle)
  ON_UPDATE_COMMAND_UI(IDC_HOST, &COPCDAServerDlg::OnUpdateHost)
  ON_UPDATE_COMMAND_UI(IDC_USER, &COPCDAServerDlg::OnUpdateCredentials)
  ON_UPDATE_COMMAND_UI(IDC_PASSWORD, &COPCDAServerDlg::OnUpdateCredentials)
  ON_UPDATE_COMMAND_UI(IDC_DOMAIN, &COPCDAServerDlg::OnUpdateCredentials)
  ON_UPDATE_COMMAND_UI(IDC_PROGID, &COPCDAServerDlg::OnUpdateProgID)
  ON_UPDATE_COMMAND_UI(IDC_SERVER_LIST, &COPCDAServerDlg::OnUpdateServerList)
  ON_UPDATE_COMMAND_UI(IDC_REFRESH, &COPCDAServerDlg::OnUpdateServerList)
  ON_BN_CLICKED(IDC_REFRESH, &COPCDAServerDlg::OnBnClickedRefresh)
END_MESSAGE_MAP()

COPCDAServerDlg::COPCDAServerDlg() : COPCServerPage(IDD_OPCDA_SERVER) {}

// Unloading also clears a remembered load failure, so a page opened later tries the library again.
COPCDAServerDlg::~COPCDAServerDlg() { UnbindOPCDALibrary(); }

BOOL COPCDAServerDlg::OnInitDialog() {
  COPCServerPage::OnInitDialog();
  CheckRadio(*this, IDC_LOCAL, IDC_REMOTE, IDC_LOCAL);
  CheckRadio(*this, IDC_AUTHORISED, IDC_ANONYMOUS, IDC_ANONYMOUS);
  CheckRadio(*this, IDC_FROM_LIST, IDC_TYPED_PROGID, IDC_FROM_LIST);
  if (CWnd* source = GetDlgItem(IDC_DATA_SOURCE)) source->SendMessage(CB_SETCURSEL, 0);
  // Comes after the radio buttons are set, because ConnectHost reads them: the first list is that
  // of the local machine without an account.
  OnBnClickedRefresh();
  return TRUE;
}

// Fields whose radio button is off are passed as empty text. A host name left in the box while
// "local" is selected therefore has no effect on the connection.
int32_t COPCDAServerDlg::ConnectHost() {
  bool remote = IsChecked(*this, IDC_REMOTE);
  bool account = IsChecked(*this, IDC_AUTHORISED);
  CString host = remote ? ItemText(*this, IDC_HOST) : CString();
  CString user = account ? ItemText(*this, IDC_USER) : CString();
  CString domain = account ? ItemText(*this, IDC_DOMAIN) : CString();
  CString password = account ? ItemText(*this, IDC_PASSWORD) : CString();
  if (!BindOPCDALibrary()) return 0;
  return OpcDa().ConnectToHost(remote ? 1 : 0, host, domain, user, password);
}

void COPCDAServerDlg::OnBnClickedRefresh() {
  int32_t host = ConnectHost();
  auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_SERVER_LIST));
  if (!list) return;
  list->ResetContent();
  // ConnectHost also answers 0 without the library, so its result cannot tell and the binding is
  // asked again. The list is already cleared by then and stays empty.
  if (!BindOPCDALibrary()) return;
  int32_t count = OpcDa().GetServerListCount(host);
  for (int32_t i = 0; i < count; ++i) {
    BSTR progId = nullptr;
    // Only an answer of -1 adds the name. The string is freed either way, and SysFreeString
    // accepts null.
    if (OpcDa().GetServerListItem(host, i, &progId) == -1)
      list->AddString(std::u16string(com::BstrView(progId)).c_str());
    SysFreeString(progId);
  }
  // With an empty list this selects nothing.
  list->SetCurSel(0);
  // The host record goes, so that the next refresh enumerates again.
  OpcDa().DisconnectServers();
}

void COPCDAServerDlg::DoDataExchange(CDataExchange* dx) {
  COPCServerPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) return;
  OPCServerParams& p = m_params;
  p.Remote = IsChecked(*this, IDC_REMOTE) ? 1 : 0;
  // Stored even for a local server, unlike the account fields, which are emptied when they are not
  // used.
  p.Host = ItemText(*this, IDC_HOST);
  p.Authentication = IsChecked(*this, IDC_AUTHORISED) ? 1 : 0;
  // "Анонимный" stores no account, so whoever connects later uses the
  // identity the operator chose.
  p.UserName = p.Authentication ? ItemText(*this, IDC_USER) : CString();
  p.Domain = p.Authentication ? ItemText(*this, IDC_DOMAIN) : CString();
  p.Password = p.Authentication ? ItemText(*this, IDC_PASSWORD) : CString();
  // The radio button picks the source, so a ProgID typed earlier is ignored while the list is in
  // use.
  p.ProgID = ItemText(*this, IsChecked(*this, IDC_FROM_LIST) ? IDC_SERVER_LIST : IDC_PROGID);
  CWnd* source = GetDlgItem(IDC_DATA_SOURCE);
  // The position in the combo box is the stored value, so the order of its entries matters.
  // OnInitDialog selects entry 0.
  p.OPCDADEVICE = source ? int32_t(source->SendMessage(CB_GETCURSEL)) : 0;
}

void COPCDAServerDlg::OnUpdateHost(CCmdUI* ui) { ui->Enable(IsChecked(*this, IDC_REMOTE)); }
void COPCDAServerDlg::OnUpdateProgID(CCmdUI* ui) { ui->Enable(IsChecked(*this, IDC_TYPED_PROGID)); }
void COPCDAServerDlg::OnUpdateServerList(CCmdUI* ui) { ui->Enable(IsChecked(*this, IDC_FROM_LIST)); }

}  // namespace qiro::admin
