// The "OPC DA" page of the add-server dialog: host, DCOM account, the
// server (from the host's list or a typed ProgID) and the data source.
#pragma once

#include <cstdint>

#include "admin/servers/ServerPage.h"

namespace qiro::admin {

class COPCDAServerDlg : public COPCServerPage {
 public:
  COPCDAServerDlg();
  // Unloads the bridge library: the next use loads it again.
  ~COPCDAServerDlg() override;

  mfc::BOOL OnInitDialog() override;
  // The host number of the page's host and account (0 without the library).
  int32_t ConnectHost();
  // Lists the host's OPC DA servers in the combo box, first one selected.
  void OnBnClickedRefresh();

 protected:
  // Saving fills m_params; loading fills nothing.
  void DoDataExchange(mfc::CDataExchange* dx) override;
  void OnUpdateHost(mfc::CCmdUI* ui);
  void OnUpdateProgID(mfc::CCmdUI* ui);
  void OnUpdateServerList(mfc::CCmdUI* ui);
  DECLARE_MESSAGE_MAP()
};

}  // namespace qiro::admin
