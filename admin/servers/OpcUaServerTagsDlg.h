// The modal dialog "Выбор узла OPC UA сервера": the server's address space
// as a tree with check boxes, browsed level by level over the dialog's own
// session, data type and access level of the selected variable, and on OK
// every checked node with the folder path above it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "admin/servers/OpcUaConnection.h"
#include "admin/servers/TagBrowserDlg.h"
#include "opcua/Client.h"

namespace qiro::admin {

// The details rows of a variable's access level: "Не задан" for 0, else
// "Read" and "Write" for bits 0 and 1, joined.
std::u16string AccessLevelText(uint8_t accessLevel);

class COPCUAServerTagsDlg : public CTagBrowserDlg {
 public:
  explicit COPCUAServerTagsDlg(mfc::CWnd* parent = nullptr);
  ~COPCUAServerTagsDlg() override;

  // Set by the caller from the server's connection values.
  mfc::CString m_strServerUrl;
  int32_t m_nAuthentication = 0;
  mfc::CString m_strUserName;
  mfc::CString m_strPassword;
  int32_t m_nEncrypt = 0;
  mfc::CString m_strCertificate;
  mfc::CString m_strPrivateKey;

  // The result of OK: checked Objects and Views too (the caller keeps the
  // Variables).
  std::vector<UATagChoice> m_choices;

  mfc::BOOL OnInitDialog() override;
  // Nodes browsed so far (one per first expansion).
  int BrowseCount() const { return m_browseCount; }

 protected:
  void DoDataExchange(mfc::CDataExchange* dx) override;
  void OnDestroy();
  void OnTvnItemexpandingTree(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnTvnSelchangedTree(mfc::NMHDR* hdr, mfc::LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  bool Connect(opcua::StatusCode& status);
  void Browse(mfc::HTREEITEM item);
  void ShowDetails(const opcua::NodeId& node);
  void Collect(mfc::HTREEITEM parent);

  std::unique_ptr<opcua::Client> m_client;
  int m_browseCount = 0;
};

}  // namespace qiro::admin
