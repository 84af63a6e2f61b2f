// The page of the layers root: the configured layers, opened, added,
// closed and deleted through the frame.
#pragma once

#include "admin/pages/ListPropertyPage.h"

namespace qiro::admin {

class CPpgLayerList : public CListPropertyPage {
 public:
  CPpgLayerList();
  mfc::BOOL SetItem(CTreeItem* item) override;

 protected:
  std::vector<PageRow> Rows() const override;
  void OnBnClickedOpen();
  void OnBnClickedClose();
  void OnBnClickedAdd();
  void OnBnClickedDelete();
  void OnDblClkList(mfc::NMHDR* hdr, mfc::LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  ConfigNode* m_pLayers = nullptr;  // "OPC-Layers"
};

// The page of a layer's OPC servers folder: its servers, added and deleted
// through the frame.
class CPpgOPCFolder : public CListPropertyPage {
 public:
  CPpgOPCFolder();
  mfc::BOOL SetItem(CTreeItem* item) override;

 protected:
  std::vector<PageRow> Rows() const override;
  void OnBnClickedAdd();
  void OnBnClickedDelete();
  DECLARE_MESSAGE_MAP()

 private:
  ConfigNode* m_pRoot = nullptr;  // "QiroOPC" of the layer's document
};

}  // namespace qiro::admin
