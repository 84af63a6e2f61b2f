/*
 * Logs in to the REST service, fills the check-box tree from it and turns the checked readings
 * into m_result when the dialog saves. OnInitDialog drives the order: trim the URL, log in, load
 * the reading types, set up the controls, build the tree. LogIn creates the client that the later
 * steps dereference, so none of them may run after it has failed.
 */
#include "admin/servers/RestServerTagsDlg.h"

#include <map>
#include <optional>

#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/FrameMessages.h"
#include "admin/servers/RestSettings.h"
#include "admin/servers/ServerResources.h"
#include "admin/servers/TrimmedUrl.h"
#include "platform/mfc/App.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Modal.h"

namespace qiro::admin {

using namespace mfc;

BEGIN_MESSAGE_MAP(COPCRESTServerTagsDlg, CTagBrowserDlg)
  ON_WM_DESTROY()
  ON_NOTIFY(TVN_SELCHANGED, IDC_TAG_TREE, &COPCRESTServerTagsDlg::OnTvnNothing)
  ON_NOTIFY(TVN_ITEMEXPANDING, IDC_TAG_TREE, &COPCRESTServerTagsDlg::OnTvnNothing)
END_MESSAGE_MAP()

COPCRESTServerTagsDlg::COPCRESTServerTagsDlg(CWnd* parent) : CTagBrowserDlg(IDD_REST_SERVER_TAGS, parent) {
  TranslateDialogTemplate(*this);
}

COPCRESTServerTagsDlg::~COPCRESTServerTagsDlg() {
  // Destroying the window here lets OnDestroy of this class still run; in a base destructor,
  // virtual calls no longer reach it.
  if (GetSafeHwnd()) DestroyWindow();
}

void COPCRESTServerTagsDlg::OnDestroy() {
  // The leaves' choices go with their items, while the tree still exists.
  m_tree.DeleteAllItems();
  CTagBrowserDlg::OnDestroy();
}

void COPCRESTServerTagsDlg::DoDataExchange(CDataExchange* dx) {
  // The base attaches m_tree, which the collection below walks.
  CTagBrowserDlg::DoDataExchange(dx);
  DDX_Control(dx, IDC_READ_PROPERTIES, m_readProperties);
  if (dx->m_bSaveAndValidate) {
    static const std::map<int32_t, rest::RestReadingType> kNone;
    // Without a client the collection gets an empty type map.
    m_result = CollectCheckedTags(m_tree, m_tree.GetRootItem(), m_client ? m_client->readingTypes() : kNone);
  }
}

bool COPCRESTServerTagsDlg::LogIn() {
  // Requests go to the configured endpoint only. The server's URL is a label
  // that must name that endpoint, or the account would go to a host the
  // operator did not name.
  std::optional<rest::RestEndpoint> endpoint = ConfiguredRestEndpoint();
  if (!endpoint) return false;
  // A refusal returns before a client exists, so the account is handed to nobody.
  if (std::optional<std::u16string> refusal = RestUrlRefusal(m_strServerUrl.view(), *endpoint)) {
    if (CWnd* frame = AfxGetMainWnd()) SendMessageW(frame, WM_LOGLINE, 1, LPARAM(refusal->c_str()));
    return false;
  }
  // The client is built on *m_transport; the members' declaration order destroys the client first.
  m_transport = std::make_unique<rest::HttplibTransport>(rest::TlsTrust{endpoint->caFile});
  m_client = std::make_unique<rest::RestTelemetryClient>(*m_transport, *endpoint);
  return m_client->Login(m_strUserName.str(), m_strPassword.str());
}

BOOL COPCRESTServerTagsDlg::OnInitDialog() {
  CTagBrowserDlg::OnInitDialog();
  // Trimmed first, because the endpoint comparison, the message and the tree's root all use this
  // text.
  m_strServerUrl = TrimmedUrl(m_strServerUrl.view());
  // Each call waits on the network within the transport's time limits.
  BeginWaitCursor();
  if (!LogIn()) {
    EndWaitCursor();
    AfxMessageBox(FormatStringId(IDS_CANNOT_CONNECT_SERVER, m_strServerUrl), MB_ICONWARNING);
    // EndDialog only marks the dialog as finished, so the return must follow at once.
    EndDialog(IDCANCEL);
    return TRUE;
  }
  if (!m_client->LoadReadingTypes()) {
    EndWaitCursor();
    EndDialog(IDCANCEL);
    return TRUE;
  }
  SetUpGridAndTree();
  BuildTree();
  EndWaitCursor();
  AnchorTreeGridAndButtons();
  m_layout.SetAnchor(IDC_READ_PROPERTIES, LAYOUT_LEFT | LAYOUT_BOTTOM);
  return TRUE;
}

void COPCRESTServerTagsDlg::BuildTree() {
  m_tree.DeleteAllItems();
  HTREEITEM root = InsertRestRoot(m_tree, m_strServerUrl.str());
  RestTagTreeBuilder builder(m_tree, root, m_client->readingTypes());
  // Objects come before their places, and empty ones can be told only after both loads.
  m_client->LoadObjects(builder);
  m_client->LoadPlaces(builder);
  m_client->DeleteEmptyObjects(builder);
  // Expanding works only once the root has children.
  m_tree.Expand(root, TVE_EXPAND);
}

// A zero result lets the tree go on with the expansion.
void COPCRESTServerTagsDlg::OnTvnNothing(NMHDR*, LRESULT* result) { *result = 0; }

}  // namespace qiro::admin
