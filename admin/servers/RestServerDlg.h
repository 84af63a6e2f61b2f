// The "OPC WEB" page of the add-server dialog: the REST data service, its
// URL (read-only) and the account that logs in to it.
#pragma once

#include "admin/servers/ServerPage.h"

namespace qiro::admin {

class COPCRESTServerDlg : public COPCServerPage {
 public:
  COPCRESTServerDlg();

  mfc::BOOL OnInitDialog() override;

 protected:
  // Saving fills ServerUrl, Authentication, UserName, Password and RESTAPI.
  void DoDataExchange(mfc::CDataExchange* dx) override;
  DECLARE_MESSAGE_MAP()
};

}  // namespace qiro::admin
