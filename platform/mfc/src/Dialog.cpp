/*
 * Builds dialogs from resource templates, runs them modally or modeless, and moves data between
 * controls and variables. CreateFromTemplate makes the window, then its controls, then fills
 * lists, and last sends WM_INITDIALOG, whose default handler loads the data. OnOK saves the data
 * and ends the dialog only if that succeeds. EndDialog records the result, which DoModal returns
 * once its loop stops. Property pages use the same path with a template turned into a child
 * window.
 */
#include "platform/mfc/Dialog.h"
#include "platform/mfc/App.h"

#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/ListCtrl.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/Tree.h"
#include "platform/text/Text.h"

namespace qiro::mfc {

namespace {
ModalLoop* g_modalLoop = nullptr;
constexpr WORD LB_ADDSTRING_DLGINIT = 0x0401;
}  // namespace

void SetModalLoop(ModalLoop* loop) { g_modalLoop = loop; }

// ---- data exchange -------------------------------------------------------------------------

CWnd* CDataExchange::PrepareCtrl(int id) {
  // Recorded before anything can fail, because Fail later puts the focus on the control prepared
  // last.
  m_idLastControl = id;
  CWnd* control = m_pDlgWnd->GetDlgItem(id);
  // UpdateData catches only CUserException, so a wrong control number passes through it as an
  // error and is not taken for bad input.
  if (!control) throw std::logic_error("no control " + std::to_string(id) + " in the dialog");
  return control;
}

// Never returns: the exception leaves DoDataExchange at once, so the fields after the bad one are
// not read, and UpdateData turns it into FALSE.
void CDataExchange::Fail() {
  if (CWnd* control = m_pDlgWnd->GetDlgItem(m_idLastControl)) control->SetFocus();
  throw CUserException();
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  CWnd* c = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = c->GetWindowText();
  } else {
    c->SetWindowText(value);
  }
}

namespace {
void IntText(CDataExchange* dx, int id, long long& value, long long lo, long long hi) {
  CWnd* c = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    c->SetWindowText(text::FormatInt(value).c_str());
    return;
  }
  CString t = c->GetWindowText();
  t.Trim();
  // Blanks around the number are accepted, so " 42 " gives 42. Text that is no whole number, or
  // lies outside lo to hi, is refused and value keeps its old content.
  auto parsed = text::ParseInt64Strict(t.view());
  if (!parsed || *parsed < lo || *parsed > hi) {
    // The message comes before Fail, so the focus is set on the field after the user has closed
    // the box.
    AfxMessageBox(u"Введите целое число.", MB_ICONEXCLAMATION);
    dx->Fail();
  }
  value = *parsed;
}
}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) {
  long long v = value;
  // The exchange runs in a wider type, so a number too large for int is noticed instead of being
  // cut off. If it is refused, the exception skips the assignment below.
  IntText(dx, id, v, INT32_MIN, INT32_MAX);
  value = int(v);
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  long long v = value;
  // Here -1 is refused, while 4294967295 is accepted.
  IntText(dx, id, v, 0, UINT32_MAX);
  value = UINT(v);
}

// The id names the first button of a group, which ends before the next control with WS_GROUP.
// value is the position among the radio buttons alone: with the second of three checked it is 1,
// and with none checked -1. Other controls in between are passed over without being counted.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  CWnd* first = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (CWnd* c = first; c; c = c->GetWindow(GW_HWNDNEXT)) {
    if (c != first && (c->GetStyle() & WS_GROUP)) break;
    if (KindOf(c) != ControlKind::RadioButton) continue;
    if (dx->m_bSaveAndValidate) {
      if (c->SendMessage(BM_GETCHECK) == BST_CHECKED) value = index;
    } else {
      c->SendMessage(BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED);
    }
    ++index;
  }
}

// The value is the list position, with -1 for no selection in both directions.
void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
  CWnd* c = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = int(c->SendMessage(CB_GETCURSEL));
  } else {
    c->SendMessage(CB_SETCURSEL, WPARAM(value));
  }
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // The exchange runs at every UpdateData, but a control can be attached only once, so later
  // passes stop here.
  if (control.GetSafeHwnd()) return;
  CWnd* existing = dx->PrepareCtrl(id);
  if (!control.SubclassWindow(existing)) throw std::logic_error("control cannot be attached");
}

// ---- CDialog --------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nTemplateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  // The derived part of the object is gone by now, so virtual calls made while the window is
  // destroyed reach CDialog's versions at most.
  if (m_hWnd) DestroyWindow();
}

const DialogTemplate* CDialog::GetTemplate() const {
  // A template set directly takes precedence over the resource with the dialog's number.
  if (m_lpDialogTemplate) return m_lpDialogTemplate;
  const ResourceSet* set = FindModuleResources(AfxGetResourceHandle());
  return set ? set->FindDialog(m_nTemplateId) : nullptr;
}

const DlgInit* CDialog::GetDlgInit() const {
  // The initial data must belong to the same template, so a direct template uses its own, even if
  // that is null, and the resources are not searched.
  if (m_lpDialogTemplate) return m_lpDialogInit;
  const ResourceSet* set = FindModuleResources(AfxGetResourceHandle());
  return set ? set->FindDlgInit(m_nTemplateId) : nullptr;
}

CWnd* CDialog::NewControl(const DialogItem& item) {
  // The wrapper of the control's class, so that a control got with
  // GetDlgItem may be used through it.
  switch (KindOf(item.className, item.style, item.text)) {
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::GroupBox: return new CButton;
    case ControlKind::Label:
    case ControlKind::Icon:
    case ControlKind::Frame: return new CStatic;
    case ControlKind::Edit: return new CEdit;
    case ControlKind::ComboBox:
    case ControlKind::DropDownList: return new CComboBox;
    case ControlKind::ListBox: return new CListBox;
    case ControlKind::Progress: return new CProgressCtrl;
    case ControlKind::TreeView: return new CTreeCtrl;
    case ControlKind::ListView: return new CListCtrl;
    case ControlKind::UpDown: return new CSpinButtonCtrl;
    case ControlKind::Tab: return new CTabCtrl;
    default: return new CWnd;
  }
}

BOOL CDialog::CreateFromTemplate(const DialogTemplate& t, const DlgInit* init, CWnd* parent, bool modal) {
  // One object holds one window at a time; the flags below are reset, so it can be used again
  // after its window is destroyed.
  if (m_hWnd) return FALSE;
  modal_ = modal;
  ended_ = false;
  result_ = 0;
  DWORD style = t.style;
  // A modal dialog has to be a window of its own, even if its template describes a child.
  if (modal) style = (style & ~WS_CHILD) | WS_POPUP;
  CREATESTRUCT cs;
  cs.lpCreateParams = const_cast<DialogTemplate*>(&t);
  cs.hwndParent = parent;
  // The window stays hidden until its controls exist and WM_INITDIALOG was handled, so the user
  // does not see it being filled. The template's own style is consulted at the end.
  cs.style = LONG(style & ~WS_VISIBLE);
  cs.dwExStyle = t.exStyle;
  cs.lpszName = t.caption.c_str();
  cs.lpszClass = kDialogClass;
  if (!PreCreateWindow(cs)) return FALSE;
  AttachNewWindow(kDialogClass, t.caption.c_str(), DWORD(cs.style), cs.dwExStyle, RECT{}, parent, 0);
  SetPeer(CreatePeer(cs));

  // The template gives the client size (and for children the position).
  CRect r = t.rect;
  MapDialogRect(&r);
  SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  // The first sizing treats the client size as the window size, which shows how much the borders
  // take. If 300 by 200 leaves a client area of 284 by 161, the second call asks for 316 by 239.
  if (!(client.Size() == r.Size()))
    SetWindowPos(nullptr, 0, 0, r.Width() + window.Width() - client.Width(),
                 r.Height() + window.Height() - client.Height(), SWP_NOMOVE | SWP_NOZORDER);

  if (SendMessage(WM_CREATE, 0, LPARAM(&cs)) == -1) {
    DestroyWindow();
    return FALSE;
  }
  for (const DialogItem& item : t.items) {
    CRect ir = item.rect;
    MapDialogRect(&ir);
    CWnd* control = NewControl(item);
    // The control object is deleted along with its window; if the window could not be created, the
    // explicit delete below is needed instead.
    control->SetAutoDelete(true);
    const std::u16string& title = item.titleOrdinal ? std::u16string() : item.text;
    if (!control->CreateEx(item.exStyle, item.className.c_str(), title.c_str(), item.style | WS_CHILD, ir, this,
                           UINT(item.id), const_cast<DialogItem*>(&item))) {
      delete control;
      DestroyWindow();
      return FALSE;
    }
  }
  if (init) {
    // Filling the lists must not reach the dialog's handlers as if the user had changed something.
    NotificationsOff quiet;
    for (const DlgInitEntry& e : *init) {
      // An entry with control number 0 ends the list.
      if (e.controlId == 0) break;
      UINT message = e.message == CB_ADDSTRING_DLGINIT   ? CB_ADDSTRING
                     : e.message == LB_ADDSTRING_DLGINIT ? LB_ADDSTRING
                                                         : 0;
      // The number is stored in 16 bits and is read as signed, so 0xFFFF looks for control -1.
      CWnd* control = GetDlgItem(int(int16_t(e.controlId)));
      if (message && control) control->SendMessage(message, 0, LPARAM(e.ComboText().c_str()));
    }
  }
  // EndDialog reads this flag to know that no modal loop is running for this dialog yet.
  initialising_ = true;
  SendMessage(WM_INITDIALOG);
  initialising_ = false;
  // The handler may have ended the dialog or destroyed its window, so both are checked again. A
  // modal dialog is shown by DoModal instead.
  if (!ended_ && (t.style & WS_VISIBLE) && !modal && m_hWnd) ShowWindow(SW_SHOW);
  return m_hWnd != nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nTemplateId = templateId;
  if (parent) m_pParentWnd = parent;
  const DialogTemplate* t = GetTemplate();
  return t ? CreateFromTemplate(*t, GetDlgInit(), m_pParentWnd, false) : FALSE;
}

INT_PTR CDialog::DoModal() {
  const DialogTemplate* t = GetTemplate();
  if (!t) return -1;
  // Without a parent the program's main window owns the dialog, as it is
  // the one a modal dialog keeps the user from.
  CWnd* owner = m_pParentWnd;
  if (!owner) {
    CWnd* main = AfxGetMainWnd();
    // The dialog cannot own itself, which could happen when it is the program's main window.
    if (main && main != this && main->GetSafeHwnd()) owner = main;
  }
  if (!CreateFromTemplate(*t, GetDlgInit(), owner, true)) return -1;
  // If WM_INITDIALOG already ended the dialog, it is never shown and its result is returned at
  // once.
  if (!ended_) {
    if (g_modalLoop && Peer()) {
      g_modalLoop->Run(this);  // shows the dialog
    } else {
      ShowWindow(SW_SHOW);
      // Without an installed loop or a peer, messages are handled from the queue until a handler
      // calls EndDialog.
      RunQueueUntil([this] { return ended_; });
    }
  }
  // Copied before the window goes, since EndDialog stores a result even when called again, for
  // instance from a handler run during destruction.
  int result = result_;
  if (m_hWnd) DestroyWindow();
  modal_ = false;
  return result;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // When a field is refused the dialog stays open, with the focus on that field.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
  // A repeated call still replaces the stored result, but the steps that end the dialog run once.
  result_ = result;
  if (ended_) return;
  ended_ = true;
  // A modeless dialog is only hidden; its window lives on until someone destroys it or the object
  // is destroyed.
  if (!modal_) {
    ShowWindow(SW_HIDE);
    return;
  }
  // From OnInitDialog the loop has not started; DoModal then never runs it.
  if (!initialising_ && g_modalLoop && Peer()) g_modalLoop->End(this, result);
}

BOOL CDialog::UpdateData(BOOL save) {
  // The same DoDataExchange serves both directions; save tells the DDX functions whether to read
  // the controls or to fill them.
  CDataExchange dx(this, save);
  try {
    if (save) {
      DoDataExchange(&dx);
    } else {
      NotificationsOff quiet;  // loading never raises change handlers
      DoDataExchange(&dx);
    }
    return TRUE;
  } catch (const CUserException&) {
    return FALSE;
  }
}

LRESULT CDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A handler in the message map comes first; the virtual OnInitDialog is called only when the map
  // has no entry for the message.
  if (msg == WM_INITDIALOG && !FindMessageEntry(WM_INITDIALOG))
    return CallGuarded([this] { return LRESULT(OnInitDialog()); }, LRESULT(TRUE));
  if (msg == WM_CLOSE && !FindMessageEntry(WM_CLOSE)) {
    // A dialog closes as if Cancel was pressed.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// ---- property pages ----------------------------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId, UINT size) : CDialog(templateId) {
  m_psp.dwSize = size;
  m_psp.templateId = templateId;
  // With no caption number, or one that is not found, neither the title nor its flag is set.
  if (captionId) {
    CString caption;
    if (caption.LoadString(captionId)) {
      m_psp.title = caption.str();
      m_psp.dwFlags |= PSP_USETITLE;
    }
  }
}

BOOL CPropertyPage::CreatePage(CWnd* parent) {
  // A template handed over in the page's settings is used only when its flag is set too; otherwise
  // the one with the page's number is looked up.
  const DialogTemplate* t = (m_psp.dwFlags & PSP_DLGINDIRECT) && m_psp.pResource ? m_psp.pResource : GetTemplate();
  if (!t) return FALSE;
  // The template may be shared and is const, so its style is changed in a copy. That copy lasts
  // only for this call, and creation must not keep a pointer to it.
  DialogTemplate child = *t;
  child.style = (child.style & ~(WS_POPUP | WS_CAPTION)) | WS_CHILD;
  if (parent) m_pParentWnd = parent;
  return CreateFromTemplate(child, GetDlgInit(), m_pParentWnd, false);
}

}  // namespace qiro::mfc
