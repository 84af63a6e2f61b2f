// The page of the service parameters ("OPC-Config"): a grid whose every
// change goes straight into the element and marks the frame modified.
#pragma once

#include "admin/pages/GridPropertyPage.h"
#include "common/doc/ConfigNode.h"

namespace qiro::admin {

class CPpgOPCConfig : public CGridPropertyPage {
 public:
  CPpgOPCConfig();
  mfc::BOOL SetItem(CTreeItem* item) override;
  void DoDataExchange(mfc::CDataExchange* dx) override;

 protected:
  void OnGridValueChanged(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnGridButton(mfc::NMHDR* hdr, mfc::LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  ConfigNode* m_pNode = nullptr;  // "OPC-Config" of the service configuration
};

}  // namespace qiro::admin
