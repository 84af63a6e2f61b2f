/*
 * Lets the operator browse a server's address space and tick the tags to add. OnInitDialog
 * connects, has the bridge load the whole space and attaches its root node to the tree; child
 * items are made as branches are first opened. Tree items refer to nodes the bridge owns, so the
 * tree must be emptied before the server is disconnected. Selecting a tag shows its array count
 * and, if asked, its properties, and edits go straight into the node. OK collects the ticked tags
 * into m_choices.
 */
#include "admin/servers/OpcDaServerTagsDlg.h"

#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/OpcDaLibrary.h"
#include "admin/servers/ServerPage.h"
#include "admin/servers/ServerResources.h"
#include "admin/servers/VariantText.h"
#include "platform/com/Memory.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/Modal.h"

namespace qiro::admin {

using namespace mfc;

namespace {

// A data-change callback is required; the browser subscribes nothing.
void IgnoreDataChange(DataChangeArgs*, void*) {}

}  // namespace

// IDC_HOST is the edit box of the array count in this dialog, so both typing there and ticking the
// box run OnArrayChanged.
BEGIN_MESSAGE_MAP(COPCDAServerTagsDlg, CTagBrowserDlg)
  ON_WM_DESTROY()
  ON_NOTIFY(TVN_DELETEITEM, IDC_TAG_TREE, &COPCDAServerTagsDlg::OnTvnDeleteitemTree)
  ON_NOTIFY(TVN_SELCHANGED, IDC_TAG_TREE, &COPCDAServerTagsDlg::OnTvnSelchangedTree)
  ON_NOTIFY(TVN_ITEMEXPANDING, IDC_TAG_TREE, &COPCDAServerTagsDlg::OnTvnItemexpandingTree)
  ON_BN_CLICKED(IDC_VALUE_ARRAY, &COPCDAServerTagsDlg::OnArrayChanged)
  ON_EN_CHANGE(IDC_HOST, &COPCDAServerTagsDlg::OnArrayChanged)
END_MESSAGE_MAP()

COPCDAServerTagsDlg::COPCDAServerTagsDlg(CWnd* parent) : CTagBrowserDlg(IDD_OPCDA_SERVER_TAGS, parent) {
  TranslateDialogTemplate(*this);
}

COPCDAServerTagsDlg::~COPCDAServerTagsDlg() {
  // The items point into the bridge's browse tree: they go before it does.
  if (GetSafeHwnd()) DestroyWindow();
  // The state is read instead of calling BindOPCDALibrary, which could load the library just to
  // close it.
  if (OpcDaBindingState() == kOpcDaBound) OpcDa().DisconnectServers();
}

// WM_DESTROY reaches the dialog while its child windows still exist, so the tree can still be
// emptied here. The root node belongs to the bridge and is only forgotten, not deleted.
void COPCDAServerTagsDlg::OnDestroy() {
  m_tree.DeleteAllItems();
  m_pRootNode = nullptr;
  CTagBrowserDlg::OnDestroy();
}

void COPCDAServerTagsDlg::DoDataExchange(CDataExchange* dx) {
  CTagBrowserDlg::DoDataExchange(dx);
  DDX_Control(dx, IDC_READ_PROPERTIES, m_readProperties);
  DDX_Control(dx, IDC_VALUE_ARRAY, m_array);
  // Read on saving, while the tree still exists; after the dialog closes the caller has only this
  // copy.
  if (dx->m_bSaveAndValidate) m_choices = CollectCheckedDaTags(m_tree, m_tree.GetRootItem());
}

BOOL COPCDAServerTagsDlg::OnInitDialog() {
  CTagBrowserDlg::OnInitDialog();
  auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_ARRAY_SPIN));
  if (spin) {
    spin->SetRange32(kMinArrayCount, kMaxArrayCount);
    spin->SetPos32(0);
  }

  int32_t host = 0;
  m_nServer = 0;
  // Connecting and loading the whole address space take a while.
  BeginWaitCursor();
  if (BindOPCDALibrary()) {
    host = OpcDa().ConnectToHost(m_nRemote, m_strHost, m_strDomain, m_strUserName, m_strPassword);
    m_nServer =
        host == -1 ? -1 : OpcDa().ConnectToServer(host, m_strProgID, &IgnoreDataChange, nullptr, m_nReadFromDevice);
  }
  if (host == -1 || m_nServer < 0) {
    EndWaitCursor();
    // Both kinds of failure end as -1, the value the tree handlers test before they ask for
    // children or properties.
    m_nServer = -1;
    AfxMessageBox(FormatStringId(IDS_CANNOT_CONNECT_SERVER, m_strProgID), MB_ICONWARNING);
    // Ending the dialog inside OnInitDialog closes it before it is shown, and the caller sees a
    // cancel.
    EndDialog(IDCANCEL);
    return TRUE;
  }

  SetUpGridAndTree();

  m_tree.DeleteAllItems();
  HTREEITEM root = InsertDaRoot(m_tree, m_strProgID, nullptr);
  if (BindOPCDALibrary()) {
    // The whole address space is loaded now; the tree shows it level by level.
    OpcDa().UseTagProperties(m_nServer, 0);
    OpcDa().LoadAddressSpace(m_nServer);
    ConfigNode* node = nullptr;
    OpcDa().GetTreeAddressSpace(m_nServer, &node);
    m_pRootNode = node;
    // The root was inserted without a node because the address space was not loaded yet; the link
    // is made here.
    m_tree.SetItemData(root, reinterpret_cast<DWORD_PTR>(node));
  }
  EndWaitCursor();
  // The first expansion raises TVN_ITEMEXPANDING, and OnTvnItemexpandingTree then adds the top
  // level. The root must have its node by now.
  m_tree.Expand(root, TVE_EXPAND);
  SetupLayout();
  return TRUE;
}

void COPCDAServerTagsDlg::SetupLayout() {
  AnchorTreeGridAndButtons();
  for (int id : {IDC_READ_PROPERTIES, IDC_VALUE_ARRAY, IDC_HOST, IDC_ARRAY_SPIN})
    m_layout.SetAnchor(id, LAYOUT_LEFT | LAYOUT_BOTTOM);
}

void COPCDAServerTagsDlg::OnTvnItemexpandingTree(NMHDR* hdr, LRESULT* result) {
  auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
  HTREEITEM item = nm->itemNew.hItem;
  // The control sets TVIS_EXPANDEDONCE after the first expansion. Closing and reopening a branch
  // therefore does not insert its children twice.
  bool first = !(m_tree.GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE);
  if (nm->action == TVE_EXPAND && first && m_nServer != -1) InsertDaChildren(m_tree, item);
  *result = 0;
}

void COPCDAServerTagsDlg::OnTvnDeleteitemTree(NMHDR*, LRESULT* result) { *result = 0; }

// Gives null for a folder as well as for no selection, so callers need one test only.
ConfigNode* COPCDAServerTagsDlg::SelectedTag() {
  ConfigNode* node = DaNodeOf(m_tree, m_tree.GetSelectedItem());
  return IsDaTag(node) ? node : nullptr;
}

void COPCDAServerTagsDlg::OnTvnSelchangedTree(NMHDR*, LRESULT* result) {
  *result = 0;
  ConfigNode* node = SelectedTag();
  EnableItem(*this, IDC_VALUE_ARRAY, node != nullptr);
  EnableItem(*this, IDC_HOST, node != nullptr);
  if (!node) return;
  int32_t count = node->GetAttributeInt(u"ItemArray", 0);
  // The box is set before the spin. If the new position changes the text, OnArrayChanged runs and
  // reads the box; were it still clear, a tag with 5 elements would be written back as 0.
  m_array.SetCheck(count != 0 ? BST_CHECKED : BST_UNCHECKED);
  if (auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_ARRAY_SPIN))) spin->SetPos32(count);
  // Cleared before the properties are read, so the previous tag's rows do not remain when reading
  // is off or finds none.
  if (m_grid) m_grid->SetRowCount(0);
  if (m_readProperties.GetCheck() == BST_CHECKED && m_nServer != -1) ShowProperties(node->GetAttribute(u"ItemID"));
}

void COPCDAServerTagsDlg::ShowProperties(const char16_t* itemId) {
  if (!m_grid || !BindOPCDALibrary()) return;
  // The properties are requested first; the count and then each description and value are read by
  // index.
  OpcDa().GetItemProperties(m_nServer, itemId);
  int32_t count = OpcDa().GetItemPropCount(m_nServer, itemId);
  if (count <= 0) return;
  m_grid->SetRowCount(count);
  for (int32_t i = 0; i < count; ++i) {
    BSTR description = nullptr;
    OpcDa().GetItemPropDescription(m_nServer, itemId, i, &description);
    m_grid->SetCellText(i, 0, com::BstrView(description));
    SysFreeString(description);
    // A new Variant for each row keeps the value of one property from showing up in the next.
    com::Variant value;
    OpcDa().GetItemPropValue(m_nServer, itemId, i, value.Get());
    m_grid->SetCellText(i, 1, PropertyValueText(*value.Get()));
  }
}

void COPCDAServerTagsDlg::OnArrayChanged() {
  ConfigNode* node = SelectedTag();
  if (!node) return;
  // Written straight into the bridge's browse tree, where it stays until the
  // next load; the count stays within 1..100 whatever was typed.
  int32_t count = m_array.GetCheck() == BST_CHECKED ? ArrayCountFromText(ItemText(*this, IDC_HOST)) : 0;
  node->SetAttributeInt(u"ItemArray", count);
}

}  // namespace qiro::admin
