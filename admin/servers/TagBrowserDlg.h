// What the OPC DA and OPC UA tag browsers share: the tree with check boxes
// and the images of bitmap 100, the property grid over its placeholder, and
// the layout (tree on all sides, grid left, right and bottom, OK and Cancel
// right and bottom).
#pragma once

#include "common/gis/GisUi.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/ImageList.h"
#include "platform/mfc/Tree.h"
#include "platform/mfc/WindowLayout.h"

namespace qiro::admin {

class CTagBrowserDlg : public mfc::CDialog {
 public:
  CTagBrowserDlg(mfc::UINT templateId, mfc::CWnd* parent);

  mfc::CTreeCtrl& Tree() { return m_tree; }
  IPropertyGrid* Grid() const { return m_grid.Get(); }

 protected:
  void DoDataExchange(mfc::CDataExchange* dx) override;
  // The grid object and the layout.
  int OnCreate(mfc::LPCREATESTRUCT cs);
  // The grid's window and columns, the tree's images and styles.
  void SetUpGridAndTree();
  void AnchorTreeGridAndButtons();
  void OnNMClickTree(mfc::NMHDR* hdr, mfc::LRESULT* result);
  mfc::LRESULT OnTreeCheckChange(mfc::WPARAM oldBits, mfc::LPARAM item);
  DECLARE_MESSAGE_MAP()

  com::ComPtr<IPropertyGrid> m_grid;
  mfc::CWnd* m_pGridWindow = nullptr;
  mfc::CImageList m_images;
  mfc::CTreeCtrl m_tree;
  mfc::CDWindowLayout m_layout;
};

}  // namespace qiro::admin
