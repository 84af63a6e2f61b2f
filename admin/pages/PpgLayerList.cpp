/*
 * Two list pages, one for the configured layers and one for a layer's OPC servers. Each takes its
 * parent element from the tree item in SetItem, and the base class asks Rows for that element's
 * children when it fills the list. The buttons don't change the documents here: they send the
 * selected element or the page's item to the frame, and after a delete the page drops the row
 * itself.
 */
#include "admin/pages/PpgLayerList.h"

#include "admin/servers/FrameMessages.h"
#include "admin/res/PageDialogs.h"
#include "admin/tree/TreeItem.h"

namespace qiro::admin {

using namespace mfc;

// ---- the layers -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPpgLayerList, CListPropertyPage)
  ON_BN_CLICKED(IDC_PPG_OPEN, &CPpgLayerList::OnBnClickedOpen)
  ON_BN_CLICKED(IDC_PPG_CLOSE, &CPpgLayerList::OnBnClickedClose)
  ON_BN_CLICKED(IDC_PPG_ADD, &CPpgLayerList::OnBnClickedAdd)
  ON_BN_CLICKED(IDC_PPG_DELETE, &CPpgLayerList::OnBnClickedDelete)
  ON_NOTIFY(NM_DBLCLK, IDC_PPG_LIST, &CPpgLayerList::OnDblClkList)
  ON_UPDATE_COMMAND_UI(IDC_PPG_OPEN, &CPpgLayerList::OnUpdateSelection)
  ON_UPDATE_COMMAND_UI(IDC_PPG_CLOSE, &CPpgLayerList::OnUpdateSelection)
  ON_UPDATE_COMMAND_UI(IDC_PPG_DELETE, &CPpgLayerList::OnUpdateSelection)
END_MESSAGE_MAP()

CPpgLayerList::CPpgLayerList() : CListPropertyPage(IDD_PPG_LAYER_LIST, kImageLayerClosed) {}

// Must run before the list is filled, since Rows reads m_pLayers then and the list is filled only
// once. An item of another type gives null and so an empty list.
BOOL CPpgLayerList::SetItem(CTreeItem* item) {
  auto* root = dynamic_cast<CTreeItemRoot*>(item);
  m_pLayers = root ? root->element : nullptr;
  return CListPropertyPage::SetItem(item);
}

std::vector<PageRow> CPpgLayerList::Rows() const { return LayerListRows(m_pLayers); }

// Opening selects the layer's item, which replaces this page after the click.
void CPpgLayerList::OnBnClickedOpen() {
  // Sends the element, not a tree item, and marks this with 0 in the first parameter; the layer's
  // own page sends 1 with its item.
  if (ConfigNode* layer = SelectedNode()) SendToFrame(WM_OPENLAYER, 0, LPARAM(layer));
}

void CPpgLayerList::OnDblClkList(NMHDR*, LRESULT* result) {
  *result = 0;
  OnBnClickedOpen();
}

void CPpgLayerList::OnBnClickedClose() {
  // For this message 1 marks an element and 0 a tree item, the reverse of WM_OPENLAYER.
  if (ConfigNode* layer = SelectedNode()) SendToFrame(WM_SAVECLOSELAYER, 1, LPARAM(layer));
}

void CPpgLayerList::OnBnClickedAdd() { SendToFrame(WM_ADDLAYER, 1, 0); }

void CPpgLayerList::OnBnClickedDelete() {
  // Taken before the message is sent, because the element may no longer exist afterwards.
  // RemoveRow then uses the pointer only as a value to compare.
  ConfigNode* layer = SelectedNode();
  if (!layer) return;
  SendToFrame(WM_DELETELAYER, 0, LPARAM(layer));
  RemoveRow(layer);
}

// ---- the OPC servers of a layer --------------------------------------------------------

BEGIN_MESSAGE_MAP(CPpgOPCFolder, CListPropertyPage)
  ON_BN_CLICKED(IDC_PPG_ADD, &CPpgOPCFolder::OnBnClickedAdd)
  ON_BN_CLICKED(IDC_PPG_DELETE, &CPpgOPCFolder::OnBnClickedDelete)
  ON_UPDATE_COMMAND_UI(IDC_PPG_DELETE, &CPpgOPCFolder::OnUpdateSelection)
END_MESSAGE_MAP()

CPpgOPCFolder::CPpgOPCFolder() : CListPropertyPage(IDD_PPG_OPC_FOLDER, kImageFolder) {}

// As with the layers, the element has to be known before the list is filled; another item type
// leaves the list empty.
BOOL CPpgOPCFolder::SetItem(CTreeItem* item) {
  auto* folder = dynamic_cast<CTreeItemOPCFolder*>(item);
  m_pRoot = folder ? folder->element : nullptr;
  return CListPropertyPage::SetItem(item);
}

std::vector<PageRow> CPpgOPCFolder::Rows() const { return ServerFolderRows(m_pRoot); }

// The frame selects the new server, which replaces this page after the click.
void CPpgOPCFolder::OnBnClickedAdd() { SendToFrame(WM_ADDSERVER, 1, LPARAM(m_pItem)); }

void CPpgOPCFolder::OnBnClickedDelete() {
  ConfigNode* server = SelectedNode();
  if (!server) return;
  // The frame goes first and the row second; the pointer is not dereferenced here after the
  // message.
  SendToFrame(WM_DELETESERVER, 0, LPARAM(server));
  RemoveRow(server);
}

}  // namespace qiro::admin
