// The modal dialog "Выбор тега OPC DA сервера": the server's address space
// as a tree with check boxes, opened level by level, the properties of the
// selected item, and an element count for items read as arrays. OK returns
// one DATagChoice per checked item.
#pragma once

#include <cstdint>
#include <vector>

#include "admin/browse/DaTagTree.h"
#include "common/gis/GisUi.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/ImageList.h"
#include "platform/mfc/Tree.h"
#include "platform/mfc/WindowLayout.h"

namespace qiro::admin {

class COPCDAServerTagsDlg : public mfc::CDialog {
 public:
  explicit COPCDAServerTagsDlg(mfc::CWnd* parent = nullptr);
  // Releases the tree's items first, then the bridge's connections.
  ~COPCDAServerTagsDlg() override;

  // Set by the caller: the server and the account it is reached with.
  mfc::CString m_strProgID;
  int32_t m_nRemote = 0;
  mfc::CString m_strHost;
  int32_t m_nAuthentication = 0;  // kept; the stored account is always passed
  mfc::CString m_strUserName;
  mfc::CString m_strPassword;
  mfc::CString m_strDomain;
  int32_t m_nReadFromDevice = 0;

  // The result of OK.
  std::vector<DATagChoice> m_choices;

  mfc::BOOL OnInitDialog() override;
  mfc::CTreeCtrl& Tree() { return m_tree; }
  IPropertyGrid* Grid() const { return m_grid.Get(); }
  int32_t ServerNumber() const { return m_nServer; }

 protected:
  void DoDataExchange(mfc::CDataExchange* dx) override;
  int OnCreate(mfc::LPCREATESTRUCT cs);
  void OnDestroy();
  void OnTvnItemexpandingTree(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnTvnSelchangedTree(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnTvnDeleteitemTree(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnNMClickTree(mfc::NMHDR* hdr, mfc::LRESULT* result);
  mfc::LRESULT OnTreeCheckChange(mfc::WPARAM oldBits, mfc::LPARAM item);
  void OnArrayChanged();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowProperties(const char16_t* itemId);
  void SetupLayout();
  ConfigNode* SelectedTag();

  int32_t m_nServer = -1;
  ConfigNode* m_pRootNode = nullptr;
  com::ComPtr<IPropertyGrid> m_grid;
  mfc::CWnd* m_pGridWindow = nullptr;
  mfc::CImageList m_images;
  mfc::CTreeCtrl m_tree;
  mfc::CButton m_readProperties;
  mfc::CButton m_array;
  mfc::CDWindowLayout m_layout;
};

}  // namespace qiro::admin
