/*
 * Runs the page on which the operator asks a server for its endpoints, picks one and chooses login
 * and encryption. Discovery fills m_endpoints, and the list box's selection index is used directly
 * as an index into it, by the details grid as well as by saving, so the list has to keep the order
 * of the vector. The mode handlers only show, hide and relabel fields; the choices reach m_params
 * in the saving pass of DoDataExchange. Discovery and both mode handlers end with the same
 * password check, because each can change its outcome.
 */
#include "admin/servers/OpcUaServerDlg.h"

#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/OpcUaText.h"
#include "admin/servers/ServerResources.h"
#include "admin/servers/TrimmedUrl.h"
#include "admin/servers/UaPasswordLogin.h"
#include "opcua/Client.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"

namespace qiro::admin {

using namespace mfc;

namespace {

constexpr int IDC_ENDPOINTS = 1112;
constexpr int IDC_SPLITTER = 1034;
constexpr int IDC_AUTH_NONE = 1080;
constexpr int IDC_AUTH_USER = 1081;
constexpr int IDC_AUTH_CERT = 1004;
constexpr int IDC_AUTH_LABEL1 = 1049;
constexpr int IDC_AUTH_LABEL2 = 1050;
constexpr int IDC_PICK_AUTH_CERT = 1001;
constexpr int IDC_PICK_AUTH_KEY = 1002;
constexpr int IDC_ENCRYPT_NONE = 1082;
constexpr int IDC_ENCRYPT_CERT = 1006;
constexpr int IDC_ENCRYPT_LABEL_CERT = 1052;
constexpr int IDC_ENCRYPT_LABEL_KEY = 1051;
constexpr int IDC_CERTIFICATE = 1019;
constexpr int IDC_PRIVATE_KEY = 1020;
constexpr int IDC_PICK_CERT = 1003;
constexpr int IDC_PICK_KEY = 1005;
// Least width of the endpoint list on the left and of the grid on the right of the splitter.
constexpr int kMinPaneWidth = 200;

}  // namespace

// The three login buttons share one handler and the two encryption buttons another; each handler
// reads the check states itself instead of being told which button was clicked.
BEGIN_MESSAGE_MAP(COPCUAServerDlg, COPCServerPage)
  ON_WM_CREATE()
  ON_BN_CLICKED(IDC_REFRESH, &COPCUAServerDlg::OnBnClickedDiscover)
  ON_LBN_SELCHANGE(IDC_ENDPOINTS, &COPCUAServerDlg::ShowEndpointDetails)
  ON_BN_CLICKED(IDC_AUTH_NONE, &COPCUAServerDlg::OnBnClickedAuthMode)
  ON_BN_CLICKED(IDC_AUTH_USER, &COPCUAServerDlg::OnBnClickedAuthMode)
  ON_BN_CLICKED(IDC_AUTH_CERT, &COPCUAServerDlg::OnBnClickedAuthMode)
  ON_BN_CLICKED(IDC_ENCRYPT_NONE, &COPCUAServerDlg::OnBnClickedEncryptMode)
  ON_BN_CLICKED(IDC_ENCRYPT_CERT, &COPCUAServerDlg::OnBnClickedEncryptMode)
  ON_BN_CLICKED(IDC_PICK_AUTH_CERT, &COPCUAServerDlg::OnPickAuthCertificate)
  ON_BN_CLICKED(IDC_PICK_AUTH_KEY, &COPCUAServerDlg::OnPickAuthKey)
  ON_BN_CLICKED(IDC_PICK_CERT, &COPCUAServerDlg::OnPickCertificate)
  ON_BN_CLICKED(IDC_PICK_KEY, &COPCUAServerDlg::OnPickKey)
END_MESSAGE_MAP()

COPCUAServerDlg::COPCUAServerDlg() : COPCServerPage(IDD_OPCUA_SERVER) {}

// WM_CREATE arrives before the template's controls exist and before OnInitDialog, which then moves
// the grid to its place. The page also works without a grid, so every use of m_grid is guarded.
int COPCUAServerDlg::OnCreate(LPCREATESTRUCT cs) {
  if (COPCServerPage::OnCreate(cs) == -1) return -1;
  CreateGridOrNone(m_grid);
  return 0;
}

BOOL COPCUAServerDlg::OnInitDialog() {
  COPCServerPage::OnInitDialog();
  // Read before the first OnBnClickedAuthMode below, which overwrites the two login labels. The
  // certificate and key wording is borrowed from the encryption labels, so it is in the same
  // language as the rest of the page.
  m_userLabel = ItemText(*this, IDC_AUTH_LABEL1).str();
  m_passwordLabel = ItemText(*this, IDC_AUTH_LABEL2).str();
  m_certificateLabel = ItemText(*this, IDC_ENCRYPT_LABEL_CERT).str();
  m_keyLabel = ItemText(*this, IDC_ENCRYPT_LABEL_KEY).str();
  m_pGridWindow = PlaceGridWindow(m_grid.Get(), *this, IDC_GRID_PLACE);
  if (m_grid) {
    m_grid->SetColumnCount(2);
    m_grid->SetDetailsMode(-1);
    m_grid->SetHeaderMode(0);
  }
  // The certificate button's ID, 1004, lies outside the range 1080 to 1081, so CheckRadio can't
  // clear it and it is cleared on its own.
  CheckRadio(*this, IDC_AUTH_NONE, IDC_AUTH_USER, IDC_AUTH_NONE);
  CheckButton(*this, IDC_AUTH_CERT, false);
  // The same split applies here: 1082 is a range of one button, and 1006 is cleared separately.
  CheckRadio(*this, IDC_ENCRYPT_NONE, IDC_ENCRYPT_NONE, IDC_ENCRYPT_NONE);
  CheckButton(*this, IDC_ENCRYPT_CERT, false);
  // Setting check marks from code sends no BN_CLICKED, so both handlers are called by hand to
  // bring the visible fields in line with the initial choice.
  OnBnClickedAuthMode();
  OnBnClickedEncryptMode();
  if (m_splitter.SubclassDlgItem(IDC_SPLITTER, this)) {
    m_splitter.m_hwndLeft = GetDlgItem(IDC_ENDPOINTS);
    m_splitter.m_hwndRight = m_pGridWindow;
    m_splitter.m_nMinLeft = kMinPaneWidth;
    m_splitter.m_nMinRight = kMinPaneWidth;
  }
  return TRUE;
}

// Replaces the endpoint list with the answer for the typed URI. A failure doesn't return early:
// after the message box the list box and the grid are emptied too, so no endpoint of an earlier
// server can still be selected and saved.
void COPCUAServerDlg::OnBnClickedDiscover() {
  m_endpoints.clear();
  const std::u16string typed = TypedUri();
  opcua::ClientConfig config;
  config.logger = &OPCUALogToFrame;
  opcua::StatusCode status;
  {
    // The client lives only in this block, so it is gone before a message box can hold the page
    // up.
    opcua::Client client(config);
    BeginWaitCursor();
    status = client.getEndpoints(text::Utf16ToAnsi(typed), m_endpoints);
    EndWaitCursor();
  }
  if (!status.isGood()) {
    // Drops whatever a failed call may have put into the vector, so that the code below sees a
    // plain empty list.
    m_endpoints.clear();
    AfxMessageBox(FormatStringId(IDS_CANNOT_CONNECT_SERVER, typed), MB_ICONWARNING);
  }
  auto* list = static_cast<CListBox*>(GetDlgItem(IDC_ENDPOINTS));
  if (!list) return;
  list->ResetContent();
  for (const opcua::EndpointDescription& endpoint : m_endpoints)
    list->AddString(ReplaceEndpointHost(text::AnsiToUtf16(endpoint.endpointUrl), typed).c_str());
  if (!m_endpoints.empty()) {
    // SetCurSel sends no LBN_SELCHANGE, so the details of the first endpoint have to be shown
    // explicitly.
    list->SetCurSel(0);
    ShowEndpointDetails();
  } else if (m_grid) {
    m_grid->SetRowCount(0);
  }
  // The new endpoints may accept or refuse an unencrypted password differently from the former
  // ones.
  WarnOfUnsentPassword();
}

// Index into m_endpoints, or -1 when the list is absent, nothing is selected or the index lies
// past the vector. Callers need only test for a negative value.
int COPCUAServerDlg::SelectedEndpoint() {
  auto* list = static_cast<CListBox*>(GetDlgItem(IDC_ENDPOINTS));
  int selected = list ? list->GetCurSel() : -1;
  return selected >= 0 && size_t(selected) < m_endpoints.size() ? selected : -1;
}

std::u16string COPCUAServerDlg::TypedUri() { return TrimmedUrl(ItemText(*this, IDC_HOST).view()); }

// Rebuilds the grid from the selected endpoint. Without a selection the rows stay as they are;
// discovery clears them itself when it finds nothing.
void COPCUAServerDlg::ShowEndpointDetails() {
  int selected = SelectedEndpoint();
  if (selected < 0 || !m_grid) return;
  EndpointRows rows = EndpointDetailRows(m_endpoints[size_t(selected)], TypedUri());
  m_grid->SetRowCount(0);
  m_grid->SetRowCount(LONG(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    m_grid->SetCellText(LONG(i), 0, rows[i].first);
    m_grid->SetCellText(LONG(i), 1, rows[i].second);
  }
}

// Shows the fields of the chosen login. The edit IDC_USER and both labels serve two modes: user
// name and password, or certificate path and key path. With neither mode chosen all of them are
// hidden.
void COPCUAServerDlg::OnBnClickedAuthMode() {
  bool user = IsChecked(*this, IDC_AUTH_USER);
  bool certificate = IsChecked(*this, IDC_AUTH_CERT);
  for (int id : {IDC_AUTH_LABEL1, IDC_AUTH_LABEL2, IDC_USER}) ShowItem(*this, id, user || certificate);
  // The password and the key path have edits of their own.
  ShowItem(*this, IDC_PASSWORD, user);
  ShowItem(*this, IDC_AUTH_KEY_PATH, certificate);
  ShowItem(*this, IDC_PICK_AUTH_CERT, certificate);
  ShowItem(*this, IDC_PICK_AUTH_KEY, certificate);
  SetItemText(*this, IDC_AUTH_LABEL1, certificate ? m_certificateLabel : m_userLabel);
  SetItemText(*this, IDC_AUTH_LABEL2, certificate ? m_keyLabel : m_passwordLabel);
  // This mode is saved with Authentication 0, and OpenOpcUaSession opens a session without
  // credentials when its authentication value is 0.
  if (certificate)
    OPCUALogToFrame(opcua::LogLevel::Warning, opcua::LogCategory::Client,
                    "Certificate authentication is stored, but the clients connect to the server anonymously");
  WarnOfUnsentPassword();
}

void COPCUAServerDlg::OnBnClickedEncryptMode() {
  bool encrypt = IsChecked(*this, IDC_ENCRYPT_CERT);
  for (int id :
       {IDC_ENCRYPT_LABEL_CERT, IDC_ENCRYPT_LABEL_KEY, IDC_CERTIFICATE, IDC_PRIVATE_KEY, IDC_PICK_CERT, IDC_PICK_KEY})
    ShowItem(*this, id, encrypt);
  WarnOfUnsentPassword();
}

// Warns on entering the refused state, not on every call. With user login and no encryption
// against such endpoints, the first call shows the box and sets the flag, and a second call stays
// silent. Switching encryption on clears the flag, so switching it off again warns once more.
void COPCUAServerDlg::WarnOfUnsentPassword() {
  const bool refused = IsChecked(*this, IDC_AUTH_USER) && !IsChecked(*this, IDC_ENCRYPT_CERT) &&
                       JudgeUnencryptedPasswordLogin(m_endpoints) == UnencryptedPasswordLogin::Unprotected;
  if (refused && !m_bPasswordWarned)
    AfxMessageBox(LoadStringText(nullptr, IDS_PASSWORD_WOULD_NOT_BE_SENT).GetString(), MB_ICONWARNING);
  m_bPasswordWarned = refused;
}

// Lets the operator choose an existing file and puts its path into the given edit; cancelling
// leaves the edit as it was. `key` selects the filter and the title.
void COPCUAServerDlg::PickFile(int editId, bool key) {
  CFileDialog dialog(
      TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
      key ? u"All files|*.*|Private key files|*.DER;*.KEY||" : u"All files|*.*|Certificates DER|*.DER||");
  // The filter index counts from 1, so 2 preselects the key or certificate pattern and not "All
  // files", which is listed first.
  dialog.m_ofn.nFilterIndex = 2;
  dialog.m_ofn.lpstrTitle = key ? u"Select private key" : u"Select Certificates DER";
  if (dialog.DoModal() == IDOK) SetItemText(*this, editId, dialog.GetPathName());
}

// The certificate path goes into the user name edit, which certificate login shares.
void COPCUAServerDlg::OnPickAuthCertificate() { PickFile(IDC_USER, false); }
void COPCUAServerDlg::OnPickAuthKey() { PickFile(IDC_AUTH_KEY_PATH, true); }
void COPCUAServerDlg::OnPickCertificate() { PickFile(IDC_CERTIFICATE, false); }
void COPCUAServerDlg::OnPickKey() { PickFile(IDC_PRIVATE_KEY, true); }

// Writes the page's choices into m_params on saving only; the loading pass adds nothing to the
// base class's work.
void COPCUAServerDlg::DoDataExchange(CDataExchange* dx) {
  COPCServerPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) return;
  int selected = SelectedEndpoint();
  if (selected < 0) return;
  OPCServerParams& p = m_params;
  // Stores the URL just as the list shows it: the typed host with the endpoint's own port and
  // path.
  p.ServerUrl() = ReplaceEndpointHost(text::AnsiToUtf16(m_endpoints[size_t(selected)].endpointUrl), TypedUri());
  if (IsChecked(*this, IDC_AUTH_USER)) {
    p.Authentication = 1;
    p.AuthenticationCert = 0;
    p.UserName = ItemText(*this, IDC_USER);
    p.Password = ItemText(*this, IDC_PASSWORD);
  } else if (IsChecked(*this, IDC_AUTH_CERT)) {
    // Stored as before: the certificate path as user name, the key path as password.
    p.Authentication = 0;
    p.AuthenticationCert = 1;
    p.UserName = ItemText(*this, IDC_USER);
    p.Password = ItemText(*this, IDC_AUTH_KEY_PATH);
  } else {
    // Anonymous login resets only the two flags; UserName and Password keep what m_params already
    // held.
    p.Authentication = 0;
    p.AuthenticationCert = 0;
  }
  p.Encrypt = IsChecked(*this, IDC_ENCRYPT_CERT) ? 1 : 0;
  // Without encryption the two paths in m_params stay untouched, so readers have to look at
  // Encrypt first.
  if (p.Encrypt) {
    p.Certificate = ItemText(*this, IDC_CERTIFICATE);
    p.PrivateKey = ItemText(*this, IDC_PRIVATE_KEY);
  }
}

}  // namespace qiro::admin
