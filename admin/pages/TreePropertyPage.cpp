#include "admin/pages/TreePropertyPage.h"

#include "admin/gisui/ImageLists.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/FrameMessages.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/ImageList.h"
#include "platform/text/Text.h"

namespace qiro::admin {

using namespace mfc;

namespace {

constexpr int kFirstLabelId = 1032;
constexpr int kLastLabelId = 1063;

// The first image of `bitmapId` as an icon of its own; the list is only
// needed for that moment.
HICON FirstIconOf(UINT bitmapId) {
  CImageList list;
  if (!CreateImageListFromBitmap(list, bitmapId)) return nullptr;
  return list.ExtractIcon(0);
}

}  // namespace

COLORREF PageBackgroundColour(COLORREF face, COLORREF highlight) {
  auto mix = [](BYTE f, BYTE h) { return BYTE((7 * h + 3 * f) / 10); };
  return RGB(mix(GetRValue(face), GetRValue(highlight)), mix(GetGValue(face), GetGValue(highlight)),
             mix(GetBValue(face), GetBValue(highlight)));
}

COLORREF PageBackgroundColour() {
  return PageBackgroundColour(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNHIGHLIGHT));
}

BEGIN_MESSAGE_MAP(CTreePropertyPage, CPropertyPage)
  ON_WM_CREATE()
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_MESSAGE(WM_IDLEUPDATECMDUI, &CTreePropertyPage::OnIdleUpdateCmdUI)
  ON_WM_SIZE()
  ON_WM_TIMER()
  ON_EN_CHANGE(kFilterEditId, &CTreePropertyPage::OnFilterChange)
  ON_BN_CLICKED(kFilterClearId, &CTreePropertyPage::OnClearFilter)
  ON_UPDATE_COMMAND_UI(kFilterClearId, &CTreePropertyPage::OnUpdateClearFilter)
END_MESSAGE_MAP()

CTreePropertyPage::CTreePropertyPage(UINT templateId) : CPropertyPage(templateId, 0, sizeof(PROPSHEETPAGE)) {
  TranslateDialogTemplate(*this);
}

CTreePropertyPage::~CTreePropertyPage() {
  m_layout.FreeItems();
  if (m_layout.IsHooked()) m_layout.Unhook();
  if (m_hFilterLabelIcon) DestroyIcon(m_hFilterLabelIcon);
  if (m_hFilterClearIcon) DestroyIcon(m_hFilterClearIcon);
}

BOOL CTreePropertyPage::SetItem(CTreeItem* item) {
  m_pItem = item;
  return TRUE;
}

BOOL CTreePropertyPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  SetupLayout();
  InitFilterControls();
  return TRUE;
}

int CTreePropertyPage::OnCreate(LPCREATESTRUCT cs) {
  if (CPropertyPage::OnCreate(cs) == -1) return -1;
  m_layout.HookWindow(this);
  return 0;
}

LRESULT CTreePropertyPage::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  UpdateDialogControls(this, TRUE);
  return 0;
}

void CTreePropertyPage::OnSize(UINT type, int cx, int cy) { CPropertyPage::OnSize(type, cx, cy); }

void CTreePropertyPage::InitFilterControls() {
  CWnd* edit = FilterEdit();
  if (!edit) return;
  CWnd* label = edit->GetNextWindow(GW_HWNDPREV);
  if (label) {
    int id = label->GetDlgCtrlID();
    if ((id == -1 || (id >= kFirstLabelId && id <= kLastLabelId)) && !m_hFilterLabelIcon) {
      m_hFilterLabelIcon = FirstIconOf(kFilterLabelBitmap);
      if (m_hFilterLabelIcon) static_cast<CStatic*>(label)->SetIcon(m_hFilterLabelIcon);
    }
  }
  if (CWnd* clear = GetDlgItem(kFilterClearId); clear && !m_hFilterClearIcon) {
    m_hFilterClearIcon = FirstIconOf(kFilterClearBitmap);
    if (m_hFilterClearIcon) static_cast<CButton*>(clear)->SetIcon(m_hFilterClearIcon);
  }
}

LRESULT CTreePropertyPage::SendToFrame(UINT msg, WPARAM wParam, LPARAM lParam) {
  CWnd* frame = GetTopLevelParent();
  return frame && frame != this ? SendMessageW(frame, msg, wParam, lParam) : 0;
}

void CTreePropertyPage::SetFrameModified() {
  if (auto* frame = dynamic_cast<PageFrame*>(GetTopLevelParent())) frame->SetModifiedFlag();
}

void CTreePropertyPage::SelectAllItems(CListCtrl* list) {
  if (!list) return;
  for (int i = 0, n = list->GetItemCount(); i < n; ++i) list->SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
}

// Only the user's typing counts: a text the program sets arrives while the
// edit has no focus.
void CTreePropertyPage::OnFilterChange() {
  CWnd* edit = FilterEdit();
  if (!edit || CWnd::GetFocus() != edit) return;
  m_strFilter = edit->GetWindowText();
  SetTimer(kFilterTimerId, kFilterDelayMs);
}

void CTreePropertyPage::OnTimer(UINT_PTR id) {
  if (id != kFilterTimerId) {
    CPropertyPage::OnTimer(id);
    return;
  }
  // A tick that was already queued when the timer went counts no more.
  if (!KillTimer(kFilterTimerId)) return;
  if (CWnd* edit = FilterEdit()) m_strFilter = edit->GetWindowText();
  RefreshContent();
}

// Also reached by a command the frame offers the page: without the filter
// there is nothing to clear.
void CTreePropertyPage::OnClearFilter() {
  if (FilterEdit()) ClearFilter();
}

void CTreePropertyPage::OnUpdateClearFilter(CCmdUI* ui) { ui->Enable(!m_strFilter.IsEmpty()); }

void CTreePropertyPage::ClearFilter() {
  KillTimer(kFilterTimerId);
  m_strFilter.Empty();
  if (CWnd* edit = FilterEdit()) {
    NotificationsOff quiet;
    edit->SetWindowText(u"");
  }
  RefreshContent();
}

CBrush& CTreePropertyPage::BackgroundBrush() {
  COLORREF colour = PageBackgroundColour();
  if (!m_brBackground.GetSafeHandle() || colour != m_clrBackground) {
    m_brBackground.DeleteObject();
    m_brBackground.CreateSolidBrush(colour);
    m_clrBackground = colour;
  }
  return m_brBackground;
}

BOOL CTreePropertyPage::OnEraseBkgnd(CDC* dc) {
  CBrush& brush = BackgroundBrush();
  CRect client;
  GetClientRect(&client);
  dc->FillRect(&client, &brush);
  return TRUE;
}

// The toolkit draws buttons, check boxes, radio buttons and labels without a
// background of their own, so the page colour shows through them; giving
// them a background colour would paint over the indicators of check boxes
// and radio buttons and over etched lines.
HBRUSH CTreePropertyPage::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  CBrush& brush = BackgroundBrush();
  if (text::EqualsNoCase(wnd->GetClassName(), u"button") || ctlColor == CTLCOLOR_BTN)
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  if (ctlColor != CTLCOLOR_STATIC) return CPropertyPage::OnCtlColor(dc, wnd, ctlColor);
  if (text::EqualsNoCase(wnd->GetClassName(), u"static")) {
    DWORD type = wnd->GetStyle() & SS_TYPEMASK;
    if (type == SS_ICON) return brush;
    if ((type >= SS_BLACKRECT && type <= SS_BLACKFRAME) || (type >= SS_ETCHEDHORZ && type <= SS_ETCHEDFRAME))
      return CPropertyPage::OnCtlColor(dc, wnd, ctlColor);  // lines and frames
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  // Read-only and disabled edits take the page colour.
  dc->SetBkColor(m_clrBackground);
  return brush;
}

BOOL CTreePropertyPage::PreTranslateMessage(MSG* msg) {
  if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    CWnd* edit = FilterEdit();
    if (edit && CWnd::GetFocus() == edit) {
      ClearFilter();
      return TRUE;
    }
  }
  return CPropertyPage::PreTranslateMessage(msg);
}

}  // namespace qiro::admin
