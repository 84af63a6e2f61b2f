// The page of one layer: its path, how the service logs on to it, and its
// open and close commands.
#pragma once

#include "admin/pages/LayerLogon.h"
#include "admin/pages/TreePropertyPage.h"

namespace qiro::admin {

struct CTreeItemLayer;

class CPpgLayer : public CTreePropertyPage {
 public:
  CPpgLayer();
  mfc::BOOL SetItem(CTreeItem* item) override;
  void DoDataExchange(mfc::CDataExchange* dx) override;
  void SetupLayout() override;

  const LayerLogonEdit& GetEdit() const { return m_edit; }

 protected:
  void OnBnClickedOpen();
  void OnBnClickedClose();
  void OnBnClickedSave();
  void OnBnClickedCancel();
  void OnBnClickedBrowse();
  void OnUpdateOpenClose(mfc::CCmdUI* ui);
  void OnLoginKindClicked() { OnLoginKind(true); }
  void OnEditChange(mfc::UINT id);
  DECLARE_MESSAGE_MAP()

 private:
  // Enables the login boxes for a login and password; with Windows
  // credentials empties them.
  void OnLoginKind(bool byClick);
  bool IsWindowsLogon() const;

  CTreeItemLayer* m_pLayer = nullptr;
  LayerLogonEdit m_edit;
};

}  // namespace qiro::admin
