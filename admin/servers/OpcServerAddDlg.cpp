/*
 * Shows one page per kind of server under a tab control and returns the values of the selected
 * one. The pages are created together when the dialog opens, and changing tabs only shows one and
 * hides the others, so what was typed on each is kept. Idle messages are passed on to pages that
 * enable controls by rule. OK makes the pages save into their own m_params and copies the selected
 * set into m_result.
 */
#include "admin/servers/OpcServerAddDlg.h"

#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/OpcDaServerDlg.h"
#include "admin/servers/OpcUaServerDlg.h"
#include "admin/servers/RestServerDlg.h"
#include "admin/servers/ServerResources.h"
#include "platform/mfc/Constants.h"

namespace qiro::admin {

using namespace mfc;

BEGIN_MESSAGE_MAP(COPCServerAddDlg, CDialog)
  ON_NOTIFY(TCN_SELCHANGE, IDC_SERVER_TABS, &COPCServerAddDlg::OnTcnSelchangeTab)
  ON_MESSAGE(WM_KICKIDLE, &COPCServerAddDlg::OnKickIdle)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, &COPCServerAddDlg::OnKickIdle)
END_MESSAGE_MAP()

COPCServerAddDlg::COPCServerAddDlg(CWnd* parent) : CDialog(IDD_OPC_SERVER_ADD, parent) {
  TranslateDialogTemplate(*this);
}

void COPCServerAddDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SERVER_TABS, m_tabs);
}

BOOL COPCServerAddDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches m_tabs; before it the tab control cannot be
  // used.
  CDialog::OnInitDialog();
  // The kServerKind values serve as tab positions, and the selected position indexes the page
  // arrays below. A new kind has to take the same place in all of them.
  m_tabs.InsertItem(kServerKindOpcDa, u"OPC DA");
  m_tabs.InsertItem(kServerKindOpcUa, u"OPC UA");
  m_tabs.InsertItem(kServerKindRest, u"OPC WEB");

  // The pages cover the tab control's display area.
  CRect area;
  m_tabs.GetWindowRect(&area);
  // The pages are children of the dialog, so the screen rectangle is converted to its client
  // coordinates before AdjustRect takes off the tab strip.
  ScreenToClient(&area);
  m_tabs.AdjustRect(FALSE, &area);

  m_pDAPage = new COPCDAServerDlg;
  CreatePage(m_pDAPage, area, true);
  m_pUAPage = new COPCUAServerDlg;
  CreatePage(m_pUAPage, area, false);
  m_pRESTPage = new COPCRESTServerDlg;
  CreatePage(m_pRESTPage, area, false);
  return TRUE;
}

void COPCServerAddDlg::CreatePage(COPCServerPage* page, const CRect& area, bool show) {
  // Both members are set before Create, so they already hold while the page's OnInitDialog runs.
  page->m_bChildPage = true;
  page->m_pAddDialog = this;
  if (!page->Create(page->m_nTemplateId, this)) {
    delete page;  // no window: PostNcDestroy never comes
    return;
  }
  // Above the tab control, which was made first.
  page->SetWindowPos(nullptr, area.left, area.top, area.Width(), area.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  page->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void COPCServerAddDlg::OnTcnSelchangeTab(NMHDR*, LRESULT* result) {
  int selected = m_tabs.GetCurSel();
  COPCServerPage* pages[] = {m_pDAPage, static_cast<COPCServerPage*>(m_pUAPage), m_pRESTPage};
  for (int kind = 0; kind < 3; ++kind) {
    if (pages[kind] && IsWindow(pages[kind])) pages[kind]->ShowWindow(kind == selected ? SW_SHOW : SW_HIDE);
  }
  m_nSelectedKind = selected;
  if (result) *result = 0;
}

LRESULT COPCServerAddDlg::OnKickIdle(WPARAM, LPARAM) {
  // This covers the dialog's own controls only; pages are windows with update handlers of their
  // own and need the message passed on.
  UpdateDialogControls(this, FALSE);
  // The OPC DA and REST pages keep their enable rules current.
  if (m_pDAPage && IsWindow(m_pDAPage)) m_pDAPage->SendMessage(WM_KICKIDLE);
  if (m_pRESTPage && IsWindow(m_pRESTPage)) m_pRESTPage->SendMessage(WM_KICKIDLE);
  return 0;
}

void COPCServerAddDlg::OnOK() {
  // Every page saves, whatever tab is selected; only the selected one counts.
  COPCServerPage* pages[] = {m_pDAPage, m_pUAPage, m_pRESTPage};
  // Only the order of saving differs from pages, whose order must follow the tabs because it is
  // indexed by kind.
  COPCServerPage* saveOrder[] = {m_pUAPage, m_pDAPage, m_pRESTPage};
  for (COPCServerPage* page : saveOrder) {
    if (page && IsWindow(page)) page->UpdateData(TRUE);
  }
  // GetCurSel gives -1 when no tab is selected; m_result then keeps its earlier values.
  if (m_nSelectedKind >= 0 && m_nSelectedKind < 3 && pages[m_nSelectedKind])
    m_result = pages[m_nSelectedKind]->m_params;
  EndDialog(IDOK);
}

}  // namespace qiro::admin
