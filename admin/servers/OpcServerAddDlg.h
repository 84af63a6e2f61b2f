// The modal dialog "Добавить OPC сервер": one tab per kind of server, each
// with its page; OK hands the frame the selected kind and that page's
// connection values.
#pragma once

#include "admin/servers/ServerPage.h"
#include "platform/mfc/Controls.h"

namespace qiro::admin {

class COPCDAServerDlg;
class COPCUAServerDlg;
class COPCRESTServerDlg;

class COPCServerAddDlg : public mfc::CDialog {
 public:
  explicit COPCServerAddDlg(mfc::CWnd* parent = nullptr);

  // The selected tab: kServerKindOpcDa, kServerKindOpcUa or kServerKindRest.
  int m_nSelectedKind = kServerKindOpcDa;
  // The selected page's values after OK; untouched by Cancel.
  OPCServerParams m_result;

  // The pages, while the dialog's window exists (they delete themselves
  // when it goes).
  COPCDAServerDlg* m_pDAPage = nullptr;
  COPCUAServerDlg* m_pUAPage = nullptr;
  COPCRESTServerDlg* m_pRESTPage = nullptr;

  mfc::BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(mfc::CDataExchange* dx) override;
  void OnTcnSelchangeTab(mfc::NMHDR* hdr, mfc::LRESULT* result);
  mfc::LRESULT OnKickIdle(mfc::WPARAM, mfc::LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void CreatePage(COPCServerPage* page, const mfc::CRect& area, bool show);
  mfc::CTabCtrl m_tabs;
};

}  // namespace qiro::admin
