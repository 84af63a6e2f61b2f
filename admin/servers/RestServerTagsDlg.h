// The modal dialog "Выбор тега OPC WEB сервера": logs in to the REST
// telemetry service, shows its objects, their places and the readings
// measured there as a tree with check boxes, and on OK returns one
// RestTagChoice per checked reading.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "admin/browse/RestTagTree.h"
#include "admin/rest/HttpsTransport.h"
#include "admin/rest/RestTelemetryClient.h"
#include "admin/servers/TagBrowserDlg.h"

namespace qiro::admin {

class COPCRESTServerTagsDlg : public CTagBrowserDlg {
 public:
  explicit COPCRESTServerTagsDlg(mfc::CWnd* parent = nullptr);
  ~COPCRESTServerTagsDlg() override;

  // Set by the caller from the server's connection values.
  mfc::CString m_strServerUrl;
  int32_t m_nAuthentication = 0;
  mfc::CString m_strUserName;
  mfc::CString m_strPassword;
  mfc::CString m_strRESTAPI;  // carried, not used

  // The result of OK, in tree order.
  std::vector<RestTagChoice> m_result;

  mfc::BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(mfc::CDataExchange* dx) override;
  void OnDestroy();
  void OnTvnNothing(mfc::NMHDR* hdr, mfc::LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  bool LogIn();
  void BuildTree();

  std::unique_ptr<rest::IHttpsTransport> m_transport;
  std::unique_ptr<rest::RestTelemetryClient> m_client;
  mfc::CButton m_readProperties;
};

}  // namespace qiro::admin
