/*
 * Runs the add-server page for a REST service: it proposes the configured service URL, fixes the
 * login to an account, and on saving copies the fields into m_params.
 */
#include "admin/servers/RestServerDlg.h"

#include "admin/servers/RestSettings.h"
#include "admin/servers/ServerResources.h"
#include "admin/servers/TrimmedUrl.h"
#include "platform/mfc/Constants.h"

namespace qiro::admin {

using namespace mfc;

BEGIN_MESSAGE_MAP(COPCRESTServerDlg, COPCServerPage)
  ON_MESSAGE(WM_KICKIDLE, &COPCRESTServerDlg::OnKickIdle)
  ON_UPDATE_COMMAND_UI(IDC_PASSWORD, &COPCRESTServerDlg::OnUpdateCredentials)
END_MESSAGE_MAP()

COPCRESTServerDlg::COPCRESTServerDlg() : COPCServerPage(IDD_REST_SERVER) {}

BOOL COPCRESTServerDlg::OnInitDialog() {
  COPCServerPage::OnInitDialog();
  // The service always wants an account.
  CheckRadio(*this, IDC_AUTHORISED, IDC_ANONYMOUS, IDC_AUTHORISED);
  // With the anonymous button disabled, the choice made above can't be changed by a click.
  EnableItem(*this, IDC_ANONYMOUS, false);
  if (auto* service = static_cast<CComboBox*>(GetDlgItem(IDC_SERVER_LIST))) service->SetCurSel(0);
  SetItemText(*this, IDC_HOST, ConfiguredRestServiceUrl());
  return TRUE;
}

void COPCRESTServerDlg::DoDataExchange(CDataExchange* dx) {
  COPCServerPage::DoDataExchange(dx);
  // The loading pass ends here, so the values set in OnInitDialog aren't replaced from m_params by
  // this class.
  if (!dx->m_bSaveAndValidate) return;
  OPCServerParams& p = m_params;
  p.ServerUrl() = TrimmedUrl(ItemText(*this, IDC_HOST).view());
  p.Authentication = IsChecked(*this, IDC_AUTHORISED) ? 1 : 0;
  p.UserName = ItemText(*this, IDC_USER);
  p.Password = ItemText(*this, IDC_PASSWORD);
  // Emptied first, so it stays empty when the list is absent or has no selection: CB_ERR is
  // negative and fails the test below.
  p.RESTAPI = CString();
  auto* service = static_cast<CComboBox*>(GetDlgItem(IDC_SERVER_LIST));
  if (int selected = service ? service->GetCurSel() : CB_ERR; selected >= 0) service->GetLBText(selected, p.RESTAPI);
}

}  // namespace qiro::admin
