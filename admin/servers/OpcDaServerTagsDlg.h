// The modal dialog "Выбор тега OPC DA сервера": the server's address space
// as a tree with check boxes, opened level by level, the properties of the
// selected item, and an element count for items read as arrays. OK returns
// one DATagChoice per checked item.
#pragma once

#include <cstdint>
#include <vector>

#include "admin/browse/DaTagTree.h"
#include "admin/servers/TagBrowserDlg.h"

namespace qiro::admin {

class COPCDAServerTagsDlg : public CTagBrowserDlg {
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
  int32_t ServerNumber() const { return m_nServer; }

 protected:
  void DoDataExchange(mfc::CDataExchange* dx) override;
  void OnDestroy();
  void OnTvnItemexpandingTree(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnTvnSelchangedTree(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnTvnDeleteitemTree(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnArrayChanged();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowProperties(const char16_t* itemId);
  void SetupLayout();
  ConfigNode* SelectedTag();

  int32_t m_nServer = -1;
  ConfigNode* m_pRootNode = nullptr;
  mfc::CButton m_readProperties;
  mfc::CButton m_array;
};

}  // namespace qiro::admin
