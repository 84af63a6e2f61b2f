// The "OPC UA" page of the add-server dialog: the server's endpoints asked
// for with GetEndpoints (no session), the details of the chosen one, and
// how the clients will authenticate and encrypt.
#pragma once

#include <vector>

#include "admin/servers/ServerPage.h"
#include "common/gis/GisUi.h"
#include "opcua/Messages.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/SplitCtrl.h"

namespace qiro::admin {

// The key-path edit of certificate authentication: apart from the password
// edit 1018, so that a typed password is never shown.
inline constexpr int IDC_AUTH_KEY_PATH = 1021;

class COPCUAServerDlg : public COPCServerPage {
 public:
  COPCUAServerDlg();

  mfc::BOOL OnInitDialog() override;
  // Asks the typed URI for its endpoints and lists them (bounded by the
  // client's request time-out).
  void OnBnClickedDiscover();
  void ShowEndpointDetails();
  void OnBnClickedAuthMode();
  void OnBnClickedEncryptMode();

  const std::vector<opcua::EndpointDescription>& Endpoints() const { return m_endpoints; }
  IPropertyGrid* Grid() const { return m_grid.Get(); }

 protected:
  // Saving writes m_params only when an endpoint is selected.
  void DoDataExchange(mfc::CDataExchange* dx) override;
  int OnCreate(mfc::LPCREATESTRUCT cs);
  void OnPickAuthCertificate();
  void OnPickAuthKey();
  void OnPickCertificate();
  void OnPickKey();
  DECLARE_MESSAGE_MAP()

 private:
  void PickFile(int editId, bool key);
  int SelectedEndpoint();
  // The URI of edit 1016 without the blanks a paste may bring around it.
  std::u16string TypedUri();
  // Once the chosen user name and password without credential encryption
  // meet endpoints that take the password only in clear text: a warning,
  // shown again only after the combination was left.
  void WarnOfUnsentPassword();

  com::ComPtr<IPropertyGrid> m_grid;
  mfc::CWnd* m_pGridWindow = nullptr;
  mfc::CSplitCtrlVert m_splitter;
  std::vector<opcua::EndpointDescription> m_endpoints;
  // The labels of the first two authentication rows, user name and password
  // or certificate and key, as the template (in its language) has them.
  std::u16string m_userLabel, m_passwordLabel, m_certificateLabel, m_keyLabel;
  bool m_bPasswordWarned = false;
};

}  // namespace qiro::admin
