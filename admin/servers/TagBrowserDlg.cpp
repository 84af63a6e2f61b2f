/*
 * Provides the common frame of the tag browsers: creates the property grid, attaches and styles
 * the tree, anchors the controls and passes on check-box clicks. SetUpGridAndTree must run before
 * AnchorTreeGridAndButtons, because it finds the grid window that is anchored there. The grid may
 * be absent, and the tree then works without it.
 */
#include "admin/servers/TagBrowserDlg.h"

#include "admin/gisui/ImageLists.h"
#include "admin/browse/TreeCheckBoxes.h"
#include "admin/res/AdminResources.h"
#include "admin/servers/ServerPage.h"
#include "admin/servers/ServerResources.h"
#include "platform/mfc/Constants.h"

namespace qiro::admin {

using namespace mfc;

BEGIN_MESSAGE_MAP(CTagBrowserDlg, CDialog)
  ON_WM_CREATE()
  ON_NOTIFY(NM_CLICK, IDC_TAG_TREE, &CTagBrowserDlg::OnNMClickTree)
  ON_MESSAGE(WM_TREECHECKCHANGE, &CTagBrowserDlg::OnTreeCheckChange)
END_MESSAGE_MAP()

CTagBrowserDlg::CTagBrowserDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

void CTagBrowserDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_TAG_TREE, m_tree);
}

int CTagBrowserDlg::OnCreate(LPCREATESTRUCT cs) {
  // Returning -1 makes the creation of the window fail.
  if (CDialog::OnCreate(cs) == -1) return -1;
  CreateGridOrNone(m_grid);
  m_layout.HookWindow(this);
  return 0;
}

void CTagBrowserDlg::SetUpGridAndTree() {
  m_pGridWindow = PlaceGridWindow(m_grid.Get(), *this, IDC_GRID_PLACE);
  if (m_grid) {
    m_grid->SetColumnCount(2);
    m_grid->SetHeaderMode(-1);
    m_grid->SetColumnTitle(0, u"Свойство");
    m_grid->SetColumnTitle(1, u"Значение");
  }
  // The tree does not own its image list, so m_images must live as long as the tree uses it.
  if (CreateImageListFromBitmap(m_images, IDB_TREE_IMAGES)) m_tree.SetImageList(&m_images, TVSIL_NORMAL);
  m_tree.ModifyStyle(0, WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_DISABLEDRAGDROP | TVS_SHOWSELALWAYS);
}

void CTagBrowserDlg::AnchorTreeGridAndButtons() {
  m_layout.SetAnchor(IDC_TAG_TREE, LAYOUT_LEFT | LAYOUT_TOP | LAYOUT_RIGHT | LAYOUT_BOTTOM);
  if (m_pGridWindow) {
    // Without LAYOUT_TOP the grid keeps its height: if the dialog grows by 50, the tree gets 50
    // taller and the grid moves down 50.
    if (auto* grid = m_layout.GetItem(m_pGridWindow)) grid->m_nFlags = LAYOUT_LEFT | LAYOUT_RIGHT | LAYOUT_BOTTOM;
  }
  for (int id : {int(IDOK), int(IDCANCEL)}) m_layout.SetAnchor(id, LAYOUT_RIGHT | LAYOUT_BOTTOM);
}

void CTagBrowserDlg::OnNMClickTree(NMHDR*, LRESULT* result) {
  // NM_CLICK arrives before the tree toggles the box, so the change is handled later, from a
  // posted message.
  PostTreeCheckChange(m_tree, *this);
  *result = 0;
}

LRESULT CTagBrowserDlg::OnTreeCheckChange(WPARAM oldBits, LPARAM item) {
  // The qualifier selects the free function; the bare name would find this member.
  admin::OnTreeCheckChange(m_tree, UINT(oldBits), reinterpret_cast<HTREEITEM>(item));
  return 0;
}

}  // namespace qiro::admin
