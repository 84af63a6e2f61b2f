/*
 * Shows a server's address space as a check-box tree, fetches a node's children when it is first
 * expanded, and on saving copies the checked nodes into m_choices. Each item's data is a pointer
 * to a heap reference that the tree owns and frees through the delete hook, so items have to be
 * deleted while the tree window still exists. OnInitDialog sets the hook, connects, then inserts
 * and expands the root, which triggers the first browse through the expanding notification.
 * Browsing and the details of a selected variable share the session in m_client.
 */
#include "admin/servers/OpcUaServerTagsDlg.h"

#include "admin/browse/TagTree.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/OpcUaText.h"
#include "admin/servers/ServerPage.h"
#include "admin/servers/ServerResources.h"
#include "admin/servers/TrimmedUrl.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"

namespace qiro::admin {

using namespace mfc;

namespace {

// Numeric node id in namespace 0 from which the tree starts.
constexpr uint32_t kRootFolder = 84;

// The reference an item owns, or null for no item. The pointer is valid only as long as the item.
opcua::ReferenceDescription* ReferenceOf(const CTreeCtrl& tree, HTREEITEM item) {
  return item ? reinterpret_cast<opcua::ReferenceDescription*>(tree.GetItemData(item)) : nullptr;
}

// References of other node classes, such as methods and types, get no tree item.
bool IsShownClass(opcua::NodeClass c) {
  return c == opcua::NodeClass::Object || c == opcua::NodeClass::Variable || c == opcua::NodeClass::View;
}

}  // namespace

// Bits other than 0 and 1 add nothing: 3 gives "ReadWrite", while 4 gives an empty text and not
// the wording for 0.
std::u16string AccessLevelText(uint8_t accessLevel) {
  if (accessLevel == 0) return u"Не задан";
  std::u16string text;
  if (accessLevel & 1) text += u"Read";
  if (accessLevel & 2) text += u"Write";
  return text;
}

BEGIN_MESSAGE_MAP(COPCUAServerTagsDlg, CTagBrowserDlg)
  ON_WM_DESTROY()
  ON_NOTIFY(TVN_ITEMEXPANDING, IDC_TAG_TREE, &COPCUAServerTagsDlg::OnTvnItemexpandingTree)
  ON_NOTIFY(TVN_SELCHANGED, IDC_TAG_TREE, &COPCUAServerTagsDlg::OnTvnSelchangedTree)
END_MESSAGE_MAP()

COPCUAServerTagsDlg::COPCUAServerTagsDlg(CWnd* parent) : CTagBrowserDlg(IDD_OPCUA_SERVER_TAGS, parent) {
  TranslateDialogTemplate(*this);
}

// The window goes first, while this class's handlers are still in place, so that OnDestroy can
// free the references; the session ends after it.
COPCUAServerTagsDlg::~COPCUAServerTagsDlg() {
  if (GetSafeHwnd()) DestroyWindow();
  m_client.reset();  // disconnects
}

void COPCUAServerTagsDlg::OnDestroy() {
  m_tree.DeleteAllItems();  // frees the items' reference copies
  CTagBrowserDlg::OnDestroy();
}

void COPCUAServerTagsDlg::DoDataExchange(CDataExchange* dx) {
  CTagBrowserDlg::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) return;
  // Cleared first, so that saving twice doesn't list the nodes twice.
  m_choices.clear();
  if (HTREEITEM root = m_tree.GetRootItem()) Collect(root);
}

// Walks the children depth first, a parent before its own children. The root itself is never
// collected, and a checked node doesn't bring its children along, but checked nodes below an
// unchecked one are found. Branches that were never expanded have no items and so contribute
// nothing.
void COPCUAServerTagsDlg::Collect(HTREEITEM parent) {
  HTREEITEM root = m_tree.GetRootItem();
  for (HTREEITEM item = m_tree.GetChildItem(parent); item; item = m_tree.GetNextSiblingItem(item)) {
    const opcua::ReferenceDescription* reference = ReferenceOf(m_tree, item);
    // The reference is copied, so the choices outlive the tree.
    if (m_tree.GetCheck(item) && reference) m_choices.push_back({TagFolderOf(m_tree, root, item), *reference});
    Collect(item);
  }
}

BOOL COPCUAServerTagsDlg::OnInitDialog() {
  CTagBrowserDlg::OnInitDialog();
  SetUpGridAndTree();
  // Has to be in place before the first item that carries a reference is inserted or deleted.
  m_tree.SetDeleteHook([](HTREEITEM, LPARAM data) { delete reinterpret_cast<opcua::ReferenceDescription*>(data); });

  // Written back, so the connect, the error text and the root's label use the same trimmed URL.
  m_strServerUrl = TrimmedUrl(m_strServerUrl.view());
  opcua::StatusCode status;
  if (!Connect(status)) {
    AfxMessageBox(CannotConnectText(m_strServerUrl.view(), status).c_str(), MB_ICONWARNING);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_tree.DeleteAllItems();
  auto root = std::make_unique<opcua::ReferenceDescription>();
  root->nodeId.nodeId = opcua::NodeId::makeNumeric(0, kRootFolder);
  HTREEITEM item = InsertTagTreeItem(m_tree, TVI_ROOT, m_strServerUrl, kTagFolderImage, kTagFolderOpenImage, true,
                                     reinterpret_cast<LPARAM>(root.get()));
  // The tree owns the reference only once the insert has succeeded; otherwise the unique_ptr frees
  // it.
  if (item) root.release();
  // Expanding the root for the first time sends TVN_ITEMEXPANDING, and that handler browses the
  // top level.
  m_tree.Expand(item, TVE_EXPAND);

  AnchorTreeGridAndButtons();
  return TRUE;
}

bool COPCUAServerTagsDlg::Connect(opcua::StatusCode& status) {
  // Filled by position, so the order must follow the fields of OpcUaConnection; two swapped
  // strings would still compile.
  m_client = ConnectOpcUaClient({m_strServerUrl.str(), m_nAuthentication, m_strUserName.str(), m_strPassword.str(),
                                 m_nEncrypt, m_strCertificate.str(), m_strPrivateKey.str()},
                                &status);
  return m_client != nullptr;
}

void COPCUAServerTagsDlg::OnTvnItemexpandingTree(NMHDR* hdr, LRESULT* result) {
  auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
  HTREEITEM item = nm->itemNew.hItem;
  // The tree control sets TVIS_EXPANDEDONCE itself, so a node that is collapsed and opened again
  // isn't browsed a second time and gets no duplicate children.
  bool first = !(m_tree.GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE);
  if (nm->action == TVE_EXPAND && first && ReferenceOf(m_tree, item) && m_client) Browse(item);
  *result = 0;
}

// Adds the server's references below `item` as its children. The caller has checked that the item
// has a reference and that m_client exists.
void COPCUAServerTagsDlg::Browse(HTREEITEM item) {
  opcua::BrowseDescription description;
  description.nodeId = ReferenceOf(m_tree, item)->nodeId.nodeId;
  std::vector<opcua::ReferenceDescription> references;
  ++m_browseCount;
  // Continuation points are followed (bounded) and released.
  BeginWaitCursor();
  opcua::StatusCode status = m_client->browseAll(description, references);
  EndWaitCursor();
  // Only a bad status stops here; references delivered with an uncertain status are still shown.
  if (status.isBad()) return;
  for (opcua::ReferenceDescription& reference : references) {
    if (!IsShownClass(reference.nodeClass)) continue;
    // Taken before the move below, which empties the source element.
    bool variable = reference.nodeClass == opcua::NodeClass::Variable;
    auto copy = std::make_unique<opcua::ReferenceDescription>(std::move(reference));
    HTREEITEM child = InsertTagTreeItem(
        m_tree, item, text::Utf8ToUtf16(copy->displayName.text), variable ? kTagLeafImage : kTagFolderImage,
        variable ? kTagLeafImage : kTagFolderOpenImage, !variable, reinterpret_cast<LPARAM>(copy.get()));
    if (child) copy.release();
  }
}

void COPCUAServerTagsDlg::OnTvnSelchangedTree(NMHDR*, LRESULT* result) {
  *result = 0;
  // Cleared before any test, so the details of the former node don't remain when the new one is no
  // Variable or can't be read.
  if (m_grid) m_grid->SetRowCount(0);
  const opcua::ReferenceDescription* reference = ReferenceOf(m_tree, m_tree.GetSelectedItem());
  if (!reference || reference->nodeClass != opcua::NodeClass::Variable || !m_client || !m_grid) return;
  ShowDetails(reference->nodeId.nodeId);
}

// Finds the type name in two reads: the variable's data type is itself a node, whose display name
// is then read, for instance "Double". If either fails the grid stays empty; if only the access
// level fails, the type row remains.
void COPCUAServerTagsDlg::ShowDetails(const opcua::NodeId& node) {
  opcua::NodeId dataType;
  opcua::LocalizedText typeName;
  if (!m_client->readDataTypeAttribute(node, dataType).isGood()) return;
  if (!m_client->readDisplayNameAttribute(dataType, typeName).isGood()) return;
  m_grid->SetRowCount(1);
  m_grid->SetCellText(0, 0, u"Тип данных");
  m_grid->SetCellText(0, 1, text::Utf8ToUtf16(typeName.text));
  uint8_t accessLevel = 0;
  if (!m_client->readAccessLevelAttribute(node, accessLevel).isGood()) return;
  m_grid->SetRowCount(2);
  m_grid->SetCellText(1, 0, u"Уровень доступа");
  m_grid->SetCellText(1, 1, AccessLevelText(accessLevel));
}

}  // namespace qiro::admin
