/*
 * Shows document elements as rows of a list control. The derived page supplies them through Rows,
 * and each list item carries its element's address as item data, which SelectedNode and RemoveRow
 * use to get from row to element.
 */
#include "admin/pages/ListPropertyPage.h"

#include "admin/gisui/ImageLists.h"
#include "admin/res/AdminResources.h"
#include "admin/res/PageDialogs.h"

namespace qiro::admin {

using namespace mfc;

void CListPropertyPage::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_PPG_LIST, m_list);
  // Data exchange can run again during the page's life; without the flag each load would append
  // all the rows once more.
  if (!dx->m_bSaveAndValidate && !m_bFilled) {
    m_bFilled = true;
    FillList();
  }
}

void CListPropertyPage::FillList() {
  if (CreateImageListFromBitmap(m_images, IDB_TREE_IMAGES)) m_list.SetImageList(&m_images, LVSIL_SMALL);
  std::vector<PageRow> rows = Rows();
  for (const PageRow& row : rows) {
    int index = m_list.InsertItem(m_list.GetItemCount(), row.text.c_str(), m_nImage);
    // A plain pointer: the element must outlive its row, or the row must go through RemoveRow.
    m_list.SetItemData(index, DWORD_PTR(row.node));
  }
  // One selection: the last row.
  if (!rows.empty()) m_list.SetItemState(m_list.GetItemCount() - 1, LVIS_SELECTED, LVIS_SELECTED);
}

void CListPropertyPage::SetupLayout() {
  m_layout.SetAnchor(IDC_PPG_LIST, LAYOUT_LEFT | LAYOUT_TOP | LAYOUT_RIGHT | LAYOUT_BOTTOM);
  m_layout.SetAnchor(IDC_PPG_SEPARATOR, LAYOUT_LEFT | LAYOUT_RIGHT);
  m_layout.SetAnchor(IDC_PPG_ADD, LAYOUT_RIGHT);
  m_layout.SetAnchor(IDC_PPG_DELETE, LAYOUT_RIGHT);
}

ConfigNode* CListPropertyPage::SelectedNode() const {
  POSITION pos = m_list.GetFirstSelectedItemPosition();
  if (!pos) return nullptr;
  int index = m_list.GetNextSelectedItem(pos);
  return reinterpret_cast<ConfigNode*>(m_list.GetItemData(index));
}

// Compares addresses and never reads the node, so it also works after the element is gone.
void CListPropertyPage::RemoveRow(const ConfigNode* node) {
  for (int i = 0; i < m_list.GetItemCount(); ++i)
    if (m_list.GetItemData(i) == DWORD_PTR(node)) {
      m_list.DeleteItem(i);
      return;
    }
}

void CListPropertyPage::OnUpdateSelection(CCmdUI* ui) { ui->Enable(m_list.GetSafeHwnd() && SelectedNode()); }

}  // namespace qiro::admin
