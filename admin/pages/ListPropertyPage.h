// The list pages (layers, OPC servers): buttons along the top and a list of
// the document's elements, filled once when the page is created.
#pragma once

#include <vector>

#include "admin/pages/PageRows.h"
#include "admin/pages/TreePropertyPage.h"
#include "platform/mfc/ImageList.h"
#include "platform/mfc/ListCtrl.h"

namespace qiro::admin {

class CListPropertyPage : public CTreePropertyPage {
 public:
  // `image`: the rows' image in the tree's image list (bitmap 100).
  CListPropertyPage(mfc::UINT templateId, int image) : CTreePropertyPage(templateId), m_nImage(image) {}

  void DoDataExchange(mfc::CDataExchange* dx) override;
  // List on all sides, separator left and right, buttons 1002/1003 right.
  void SetupLayout() override;

  mfc::CListCtrl& GetList() { return m_list; }

 protected:
  // The rows to show, read when the page is created.
  virtual std::vector<PageRow> Rows() const = 0;
  // The element of the first selected row, null when none is selected.
  ConfigNode* SelectedNode() const;
  void RemoveRow(const ConfigNode* node);
  void OnUpdateSelection(mfc::CCmdUI* ui);

  mfc::CListCtrl m_list;
  mfc::CImageList m_images;

 private:
  void FillList();
  int m_nImage;
  bool m_bFilled = false;
};

}  // namespace qiro::admin
