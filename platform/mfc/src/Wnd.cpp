/*
 * Carries the window model: a window's handle is the pointer to its own CWnd, and a locked set of
 * live windows tells which handles may be used. AfxWndProc notes a message as the current one and
 * passes it to WindowProc, which looks for a handler in the message maps, most derived first, and
 * falls back to DefWindowProc; a handler calls Default to reach that fallback itself. A window's
 * peer, when a factory supplies one, holds text and geometry, and otherwise the fields of the CWnd
 * do. DestroyWindow undoes creation in a fixed order, because handlers run in the middle of it.
 */
#include "platform/mfc/Wnd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <unordered_set>

#include "platform/mfc/Controls.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/text/Text.h"

namespace qiro::mfc {

// ---- the exception barrier ------------------------------------------------------------

namespace {
std::mutex g_reporterLock;
ExceptionReporter& Reporter() {
  static auto* r = new ExceptionReporter;
  return *r;
}
}  // namespace

ExceptionReporter SetExceptionReporter(ExceptionReporter reporter) {
  // The old reporter goes back to the caller, who can restore it; an empty one sends errors to
  // stderr.
  std::lock_guard g(g_reporterLock);
  ExceptionReporter old = std::move(Reporter());
  Reporter() = std::move(reporter);
  return old;
}

// Must be called inside a catch block: the bare throw brings the active exception back to learn
// its type, and with none active it would end the program.
void ReportCurrentException() noexcept {
  std::u16string text;
  try {
    throw;
  } catch (const std::exception& e) {
    text = text::Utf8ToUtf16(e.what());
  } catch (...) {
    text = u"unknown error";
  }
  try {
    ExceptionReporter reporter;
    {
      // The reporter is copied and runs outside the lock, so it may itself call
      // SetExceptionReporter without a deadlock.
      std::lock_guard g(g_reporterLock);
      reporter = Reporter();
    }
    if (reporter) {
      reporter(text);
    } else {
      std::fprintf(stderr, "error in a handler: %s\n", text::Utf16ToUtf8(text).c_str());
    }
  } catch (...) {
    // A failing reporter must not take the program down either.
  }
}

// ---- message maps ----------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The zero entry ends the scan in FindCommandEntry, and the null base pointer ends the chain of
  // maps.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

namespace {

// The first entry for a command, update or notification, most derived first.
const AFX_MSGMAP_ENTRY* FindCommandEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  // Ranges include both ends, and the first match wins, so a derived class's entry hides one in
  // its base.
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e)
      if (e->nMessage == message && e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
    if (!map->pfnGetBaseMap) break;
  }
  return nullptr;
}

LRESULT Invoke(const AFX_MSGMAP_ENTRY* e, CCmdTarget* target, MessageCall& call) {
  return CallGuarded([&] { return e->pfn(target, call); }, LRESULT(0));
}

}  // namespace

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const {
  // These two are looked up by code and id in OnCmdMsg; the other messages use zero for both.
  if (message == WM_COMMAND || message == WM_NOTIFY) return nullptr;
  return FindCommandEntry(GetMessageMap(), message, 0, 0);
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  UINT message = WM_COMMAND;
  UINT code = UINT(nCode);
  // OnNotify packs WM_NOTIFY into the high word and the code into the low one. A code of -2
  // arrives as 0xFFFE and the sign extension makes it 0xFFFFFFFE again, the form the map entries
  // are compared in.
  if (HIWORD(UINT(nCode)) == WM_NOTIFY) {
    message = WM_NOTIFY;
    code = UINT(int(int16_t(LOWORD(UINT(nCode)))));  // notification codes are negative
  }
  const AFX_MSGMAP_ENTRY* e = FindCommandEntry(GetMessageMap(), message, code, nID);
  if (!e) return FALSE;
  // With pHandlerInfo the call is a question: it names the target and runs nothing.
  if (pHandlerInfo) {
    pHandlerInfo->pTarget = this;
    return TRUE;
  }
  MessageCall call;
  call.message = message;
  call.id = nID;
  if (nCode == CN_UPDATE_COMMAND_UI) {
    auto* ui = static_cast<CCmdUI*>(pExtra);
    call.cmdUI = ui;
    Invoke(e, this, call);
    return TRUE;
  }
  LRESULT ignored = 0;
  if (message == WM_NOTIFY) {
    auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
    call.nmhdr = notify ? notify->pNMHDR : nullptr;
    call.result = notify && notify->pResult ? notify->pResult : &ignored;
  }
  Invoke(e, this, call);
  return TRUE;
}

// ---- CCmdUI ---------------------------------------------------------------------------------

void CCmdUI::Enable(BOOL on) {
  // Set even when there is no control, since DoUpdate reads it to see that a handler has decided.
  m_bEnableChanged = TRUE;
  if (m_pOther) m_pOther->EnableWindow(on);
}
void CCmdUI::SetCheck(int) {}
void CCmdUI::SetText(LPCWSTR text) {
  if (m_pOther) m_pOther->SetWindowText(text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  // If no update handler called Enable, the control is enabled exactly when target has a handler
  // for its command; passing info keeps that command from running.
  if (disableIfNoHandler && !m_bEnableChanged) {
    AFX_CMDHANDLERINFO info;
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
  }
  return handled;
}

// ---- live windows and procedures --------------------------------------------------------------

namespace {

// Guards Live, whose pointers are compared and never followed, which is why IsWindow accepts a
// handle whose object is gone.
std::mutex g_liveLock;
std::unordered_set<const CWnd*>& Live() {
  static auto* live = new std::unordered_set<const CWnd*>;
  return *live;
}

PeerFactory& Factory() {
  static auto* f = new PeerFactory;
  return *f;
}

std::function<CWnd*()>& FocusQuery() {
  static auto* f = new std::function<CWnd*()>;
  return *f;
}

thread_local const MSG* t_currentMessage = nullptr;
CWnd* g_focus = nullptr;  // without a binding
CWnd* g_capture = nullptr;
POINT g_cursor;

}  // namespace

void SetPeerFactory(PeerFactory factory) { Factory() = std::move(factory); }
void SetFocusQuery(std::function<CWnd*()> query) { FocusQuery() = std::move(query); }

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  std::lock_guard g(g_liveLock);
  return Live().count(hwnd) ? TRUE : FALSE;
}

const MSG* AfxGetCurrentMessage() { return t_currentMessage; }

// Scopes nest: a message sent from within another hides it, and the destructor puts the outer one
// back, so that Default in the outer handler still sees its own message.
CurrentMessageScope::CurrentMessageScope(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) : saved_(t_currentMessage) {
  current_.hwnd = hwnd;
  current_.message = msg;
  current_.wParam = wParam;
  current_.lParam = lParam;
  t_currentMessage = &current_;
}
CurrentMessageScope::~CurrentMessageScope() { t_currentMessage = saved_; }

LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return 0;
  CurrentMessageScope scope(hwnd, msg, wParam, lParam);
  // The window may be deleted during this call, so nothing after it touches hwnd.
  return hwnd->WindowProc(msg, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  if (!IsWindow(hwnd)) return 0;
  LONG_PTR old = GetWindowLongPtrW(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC: hwnd->wndProc_ = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_USERDATA: hwnd->userData_ = value; break;
    case GWLP_ID: hwnd->SetDlgCtrlID(int(value)); break;
    // Removing all old bits and adding the new ones sets the style to exactly value, while
    // ModifyStyle still tells the peer.
    case GWL_STYLE: hwnd->ModifyStyle(DWORD(old), DWORD(value)); break;
    case GWL_EXSTYLE: hwnd->ModifyStyleEx(DWORD(old), DWORD(value)); break;
    default: return 0;
  }
  return old;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  if (!IsWindow(hwnd)) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(hwnd->GetWindowProc());
    case GWLP_USERDATA: return hwnd->userData_;
    case GWLP_ID: return hwnd->GetDlgCtrlID();
    case GWL_STYLE: return LONG_PTR(hwnd->GetStyle());
    case GWL_EXSTYLE: return LONG_PTR(hwnd->GetExStyle());
    default: return 0;
  }
}

// ---- CWnd: life -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : wndProc_(&AfxWndProc) {}

// DefWindowProc sets this flag for the thread, so a caller that clears it first can tell whether a
// message came that far.
bool& DefaultReached() {
  thread_local bool reached = false;
  return reached;
}

CWnd::~CWnd() {
  // By now the derived parts are gone, so WM_DESTROY and WM_NCDESTROY no longer reach the handlers
  // of a derived class, which must destroy the window earlier if it needs them.
  if (m_hWnd) {
    autoDelete_ = false;  // being deleted already
    DestroyWindow();
  }
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }
BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

std::unique_ptr<WindowPeer> CWnd::CreatePeer(const CREATESTRUCT& cs) {
  const PeerFactory& f = Factory();
  return f ? f(this, cs) : nullptr;
}

void CWnd::AttachNewWindow(LPCWSTR className, LPCWSTR windowName, DWORD style, DWORD exStyle, const RECT& rect,
                           CWnd* parent, UINT id) {
  IsGuiThread();  // the first thread with a window is the GUI thread unless set
  m_hWnd = this;
  className_ = className ? className : u"";
  text_ = windowName ? windowName : u"";
  style_ = style;
  exStyle_ = exStyle;
  rect_ = rect;
  id_ = int(id);
  // A parent without a window is ignored. Children are kept in order of creation, the order
  // GetWindow walks.
  parent_ = parent && parent->m_hWnd ? parent : nullptr;
  if (parent_) parent_->children_.push_back(this);
  std::lock_guard g(g_liveLock);
  Live().insert(this);
}

void CWnd::SetPeer(std::unique_ptr<WindowPeer> peer) { peer_ = std::move(peer); }

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, void* param) {
  if (m_hWnd) return FALSE;
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hwndParent = parent ? parent->m_hWnd : nullptr;
  cs.x = rect.left;
  cs.y = rect.top;
  cs.cx = rect.right - rect.left;
  cs.cy = rect.bottom - rect.top;
  cs.style = LONG(style);
  cs.dwExStyle = exStyle;
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.hMenu = nullptr;
  // PreCreateWindow may change the class, name, styles and rectangle in cs, or refuse. The parent
  // and id are taken from the arguments, whatever cs says.
  if (!PreCreateWindow(cs)) return FALSE;
  RECT r{cs.x, cs.y, cs.x + cs.cx, cs.y + cs.cy};
  AttachNewWindow(cs.lpszClass, cs.lpszName, DWORD(cs.style), cs.dwExStyle, r, parent, id);
  // The window is already attached here, so the factory gets a live handle with its fields filled
  // in.
  SetPeer(CreatePeer(cs));
  PreSubclassWindow();
  // A WM_CREATE handler returning -1 cancels the creation. DestroyWindow may then delete an
  // auto-deleting object, so nothing but the return follows.
  if (SendMessage(WM_CREATE, 0, LPARAM(&cs)) == -1) {
    DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

void CWnd::DetachFromParent() {
  if (!parent_) return;
  auto& siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  parent_ = nullptr;
}

BOOL CWnd::DestroyWindow() {
  // destroying_ stops a second run when a handler, or the peer through OnPeerDestroyed, calls back
  // in.
  if (!m_hWnd || destroying_) return FALSE;
  destroying_ = true;
  // Sent while the children and the peer still exist, so a handler can read their contents.
  SendMessage(WM_DESTROY);
  // Copied because each child removes itself from children_. The live check covers a child that a
  // sibling's handler has destroyed meanwhile.
  std::vector<CWnd*> children = children_;
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (IsWindow(*it)) (*it)->DestroyWindow();
  for (UINT_PTR id : std::vector<UINT_PTR>(timers_)) KillTimer(id);
  // Capture, focus and queued messages are cleared while the window is still live, so none of them
  // is left pointing at a dead one.
  if (g_capture == this) ReleaseCapture();
  if (g_focus == this) g_focus = nullptr;
  DropQueuedMessagesFor(this);
  SendMessage(WM_NCDESTROY);
  {
    // WM_NCDESTROY was the last message for a live window; from here IsWindow fails, even for
    // calls made while the peer is torn down.
    std::lock_guard g(g_liveLock);
    Live().erase(this);
  }
  if (peer_) {
    peer_->Destroy();
    peer_.reset();
  }
  DetachFromParent();
  m_hWnd = nullptr;
  wndProc_ = &AfxWndProc;
  destroying_ = false;
  // Read before PostNcDestroy, which may delete the object. A class that does so must leave
  // autoDelete_ false, or the object would be deleted twice.
  bool deleteThis = autoDelete_;
  PostNcDestroy();  // may delete this
  if (deleteThis) delete this;
  return TRUE;
}

void CWnd::OnPeerDestroyed() {
  // The peer knows its widget is gone; its Destroy does nothing then.
  DestroyWindow();
}

BOOL CWnd::SubclassWindow(HWND other) {
  // Puts this object in the place of other, which has no window afterwards. The parent, children,
  // timers, peer and control state move over without a WM_DESTROY or WM_CREATE.
  if (!IsWindow(other) || other == this || m_hWnd) return FALSE;
  CWnd* parent = other->parent_;
  if (parent) std::replace(parent->children_.begin(), parent->children_.end(), other, this);
  m_hWnd = this;
  parent_ = parent;
  children_ = std::move(other->children_);
  for (CWnd* c : children_) c->parent_ = this;
  id_ = other->id_;
  style_ = other->style_;
  exStyle_ = other->exStyle_;
  className_ = other->className_;
  text_ = other->text_;
  rect_ = other->rect_;
  timers_ = std::move(other->timers_);
  peer_ = std::move(other->peer_);
  model_ = std::move(other->model_);
  state_ = std::move(other->state_);
  // A procedure installed on other stays in effect; the default one isn't copied over a procedure
  // this object already has.
  if (other->wndProc_ != &AfxWndProc) wndProc_ = other->wndProc_;
  if (peer_) peer_->Rebind(this);
  if (g_focus == other) g_focus = this;
  if (g_capture == other) g_capture = this;
  {
    // Both changes share a lock, so no thread sees the window missing or doubled.
    std::lock_guard g(g_liveLock);
    Live().erase(other);
    Live().insert(this);
  }
  // Must be null before the delete, or the destructor of other would run DestroyWindow on it.
  other->m_hWnd = nullptr;
  other->parent_ = nullptr;
  if (other->autoDelete_) delete other;
  PreSubclassWindow();
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  CWnd* item = parent ? parent->GetDlgItem(int(id)) : nullptr;
  return item ? SubclassWindow(item) : FALSE;
}

// ---- CWnd: messages ---------------------------------------------------------------------------------

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(msg, wParam, lParam, &result)) result = DefWindowProc(msg, wParam, lParam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  DefaultReached() = true;
  LRESULT result = 0;
  if (peer_) {
    if (peer_->ControlMessage(msg, wParam, lParam, &result)) return result;
  } else if (m_hWnd && msg >= 0x00B0 && msg < WM_MOUSEMOVE) {
    // The model is made on the first control message, and a message it doesn't handle falls
    // through to the defaults below.
    if (!model_) model_ = std::make_unique<ControlModel>();
    if (model_->Handle(this, msg, wParam, lParam, &result)) return result;
  } else if (m_hWnd && ((msg >= WM_USER && msg < WM_USER + 0x10) || (msg >= UDM_SETRANGE32 && msg <= UDM_GETPOS32) ||
                        (msg >= TCM_FIRST && msg < TCM_FIRST + 0x100))) {
    if (!model_) model_ = std::make_unique<ControlModel>();
    if (model_->Handle(this, msg, wParam, lParam, &result)) return result;
  }
  switch (msg) {
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_SETTEXT: return 0;
    default: return 0;
  }
}

BOOL CWnd::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 0;
    return TRUE;
  }
  if (msg == WM_NOTIFY) return OnNotify(wParam, lParam, result);
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(msg);
  if (!e) return FALSE;
  MessageCall call;
  call.message = msg;
  call.wParam = wParam;
  call.lParam = lParam;
  *result = Invoke(e, this, call);
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Menus and accelerators (no control) are plain commands.
  int code = lParam ? int(HIWORD(wParam)) : CN_COMMAND;
  // For an edit with id 101, wParam 0x03000065 splits into EN_CHANGE and 101. Without a control
  // the high word is ignored.
  return OnCmdMsg(LOWORD(wParam), code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr) return FALSE;
  *result = 0;
  AFX_NOTIFY notify{result, hdr};
  // Only the low 16 bits of the code travel, so -2 becomes 0x004EFFFE in nCode and OnCmdMsg widens
  // it again.
  return OnCmdMsg(UINT(hdr->idFrom), int(MAKELONG(WORD(hdr->code), WM_NOTIFY)), &notify, nullptr);
}

BOOL CWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

LRESULT CWnd::Default() {
  // Uses the parameters the message arrived with, not values a handler has changed, and does
  // nothing outside a message.
  const MSG* m = t_currentMessage;
  if (!m) return 0;
  return DefWindowProc(m->message, m->wParam, m->lParam);
}

LRESULT CWnd::NotifyParent(NMHDR& hdr, UINT code) {
  hdr.hwndFrom = m_hWnd;
  hdr.idFrom = UINT_PTR(id_);
  hdr.code = code;
  return parent_ ? parent_->SendMessage(WM_NOTIFY, WPARAM(id_), LPARAM(&hdr)) : 0;
}

// ---- CWnd: tree ------------------------------------------------------------------------------------------

CWnd* CWnd::GetTopLevelParent() const {
  // Stops at the first window that isn't a WS_CHILD, so an owned popup counts as top level
  // although it has a parent.
  const CWnd* w = this;
  while (w->parent_ && (w->style_ & WS_CHILD)) w = w->parent_;
  return const_cast<CWnd*>(w);
}

CWnd* CWnd::GetParentFrame() const {
  for (CWnd* w = parent_; w; w = w->parent_)
    if (w->IsFrameWnd()) return w;
  return nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const {
  for (CWnd* c : children_)
    if (c->id_ == id) return c;
  return nullptr;
}

int CWnd::SetDlgCtrlID(int id) {
  int old = id_;
  id_ = id;
  return old;
}

CWnd* CWnd::GetWindow(UINT cmd) const {
  if (cmd == GW_CHILD) return children_.empty() ? nullptr : children_.front();
  if (!parent_) return nullptr;
  const auto& s = parent_->children_;
  auto it = std::find(s.begin(), s.end(), this);
  switch (cmd) {
    case GW_HWNDFIRST: return s.front();
    case GW_HWNDLAST: return s.back();
    case GW_HWNDNEXT: return it != s.end() && it + 1 != s.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return it != s.end() && it != s.begin() ? *(it - 1) : nullptr;
    default: return nullptr;
  }
}

// ---- CWnd: style and text -----------------------------------------------------------------------------------

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  DWORD old = style_;
  // A bit named in both remove and add ends up set.
  style_ = (style_ & ~remove) | add;
  if (peer_ && old != style_) peer_->StyleChanged(old, style_);
  return old != style_;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
  DWORD old = exStyle_;
  exStyle_ = (exStyle_ & ~remove) | add;
  return old != exStyle_;
}

void CWnd::SetWindowText(LPCWSTR text) {
  std::u16string_view t = text ? text : u"";
  if (peer_) {
    peer_->SetText(t);  // the binding reports an edit's change as EN_CHANGE
  } else {
    // Stored before the parent hears of it, so its EN_CHANGE handler reads the new text.
    text_ = t;
    // An edit tells its parent, as it does when the user types.
    if (parent_ && !NotificationsOff::Active() && KindOf(this) == ControlKind::Edit)
      parent_->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id_), EN_CHANGE), LPARAM(this));
  }
  // Statics, buttons and frames update their look from WM_SETTEXT handlers.
  if (m_hWnd && FindMessageEntry(WM_SETTEXT)) SendMessage(WM_SETTEXT, 0, LPARAM(text));
}

CString CWnd::GetWindowText() const { return CString(peer_ ? peer_->GetText() : text_); }
void CWnd::GetWindowText(CString& text) const { text = GetWindowText(); }
int CWnd::GetWindowText(LPWSTR buffer, int max) const {
  if (!buffer || max <= 0) return 0;
  CString t = GetWindowText();
  // max counts the terminator: with max 5, Settings is cut to Sett and buffer[4] gets the zero.
  int n = std::min(t.GetLength(), max - 1);
  std::copy_n(t.GetString(), n, buffer);
  buffer[n] = 0;
  return n;
}

// ---- CWnd: geometry --------------------------------------------------------------------------------------------

CPoint CWnd::ClientOriginOnScreen() const {
  if (peer_) return peer_->ClientToScreenOrigin();
  // Without a peer there is no frame, so the client area starts at the window's corner. A child at
  // (10, 20) in a top-level window at (100, 50) has its origin at (110, 70).
  CPoint origin = rect_.TopLeft();
  if (parent_ && (style_ & WS_CHILD)) {
    CPoint p = parent_->ClientOriginOnScreen();
    origin.Offset(p.x, p.y);
  }
  return origin;
}

void CWnd::GetWindowRect(RECT* rect) const {
  if (!rect) return;
  CRect r = peer_ ? peer_->GetRect() : rect_;
  if (parent_ && (style_ & WS_CHILD)) {
    CPoint p = parent_->ClientOriginOnScreen();
    r.OffsetRect(p.x, p.y);
  }
  *rect = r;
}

void CWnd::GetClientRect(RECT* rect) const {
  if (!rect) return;
  // A window without a peer is all client area, so CDWindowLayout::Layout finds a frame of zero.
  CSize s = peer_ ? peer_->GetClientSize() : rect_.Size();
  *rect = RECT{0, 0, s.cx, s.cy};
}

void CWnd::ClientToScreen(POINT* p) const {
  CPoint o = ClientOriginOnScreen();
  p->x += o.x;
  p->y += o.y;
}
void CWnd::ClientToScreen(RECT* r) const {
  CPoint o = ClientOriginOnScreen();
  r->left += o.x, r->right += o.x, r->top += o.y, r->bottom += o.y;
}
void CWnd::ScreenToClient(POINT* p) const {
  CPoint o = ClientOriginOnScreen();
  p->x -= o.x;
  p->y -= o.y;
}
void CWnd::ScreenToClient(RECT* r) const {
  CPoint o = ClientOriginOnScreen();
  r->left -= o.x, r->right -= o.x, r->top -= o.y, r->bottom -= o.y;
}

CSize CWnd::GetLeastSize() const { return peer_ ? peer_->LeastSize() : CSize(); }

void CWnd::MapDialogRect(RECT* rect) const {
  auto map = [&](LONG x, LONG y) {
    // Without a peer 4 units across make 6 pixels and 8 down make 13: x 50 gives 75, and y 14
    // gives 22.75, rounded to 23.
    return peer_ ? peer_->DialogToPixels(CPoint(x, y)) : CPoint(MulDiv(x, 6, 4), MulDiv(y, 13, 8));
  };
  CPoint tl = map(rect->left, rect->top);
  CPoint br = map(rect->right, rect->bottom);
  *rect = RECT{tl.x, tl.y, br.x, br.y};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
  SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}
void CWnd::MoveWindow(const RECT* rect, BOOL repaint) {
  MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags) {
  if (!m_hWnd) return FALSE;
  CRect old = peer_ ? peer_->GetRect() : rect_;
  // Starting from the old rectangle keeps the half that SWP_NOMOVE or SWP_NOSIZE excludes, and an
  // unchanged result sends no WM_SIZE.
  CRect r = old;
  if (!(flags & SWP_NOMOVE)) r = CRect(CPoint(x, y), old.Size());
  // A layout squeezed below its items' sizes asks for negative sizes: as
  // on Windows they are empty (the toolkit refuses them).
  if (!(flags & SWP_NOSIZE)) r = CRect(r.TopLeft(), CSize(std::max(cx, 0), std::max(cy, 0)));
  if (!(r == old)) {
    if (peer_) {
      peer_->SetRect(r);  // the binding reports the new size as WM_SIZE
    } else {
      rect_ = r;
      // rect_ is already new here, so a WM_SIZE handler can ask for it. A move alone sends
      // nothing.
      if (!(r.Size() == old.Size())) SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(r.Width()), WORD(r.Height())));
    }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
  return TRUE;
}

BOOL CWnd::ShowWindow(int cmd) {
  BOOL wasVisible = IsWindowVisible();
  bool show = cmd != SW_HIDE;
  if (show) {
    style_ |= WS_VISIBLE;
  } else {
    style_ &= ~WS_VISIBLE;
  }
  if (peer_) peer_->Show(show);
  return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
  if (!m_hWnd) return FALSE;
  if (peer_) return peer_->IsShown();
  // A child shows only if its ancestors do as well; the walk ends at the first window that is not
  // a child.
  for (const CWnd* w = this; w; w = (w->style_ & WS_CHILD) ? w->parent_ : nullptr)
    if (!(w->style_ & WS_VISIBLE)) return FALSE;
  return TRUE;
}

BOOL CWnd::EnableWindow(BOOL enable) {
  BOOL wasDisabled = !IsWindowEnabled();
  if (enable) {
    style_ &= ~WS_DISABLED;
  } else {
    style_ |= WS_DISABLED;
  }
  if (peer_) peer_->Enable(enable != FALSE);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
  if (!m_hWnd) return FALSE;
  if (peer_) return peer_->IsEnabled();
  return (style_ & WS_DISABLED) ? FALSE : TRUE;
}

void CWnd::Invalidate(BOOL erase) {
  if (peer_) peer_->Invalidate(erase != FALSE);
}

// ---- focus, capture, timers ------------------------------------------------------------------------------

CWnd* CWnd::SetFocus() {
  CWnd* old = GetFocus();
  if (!m_hWnd) return old;
  if (peer_) {
    peer_->SetFocus();
  } else if (old != this) {
    // Changed before the messages go out, so without a focus query GetFocus already names this
    // window in both handlers. With a peer, no focus message is sent from here.
    g_focus = this;
    if (IsWindow(old)) old->SendMessage(WM_KILLFOCUS, WPARAM(this));
    SendMessage(WM_SETFOCUS, WPARAM(old));
  }
  return old;
}

CWnd* CWnd::GetFocus() {
  const auto& q = FocusQuery();
  return q ? q() : g_focus;
}

CWnd* CWnd::SetCapture() {
  CWnd* old = g_capture;
  if (old == this) return old;
  // The old holder is told first and sees no capture, since NotifyCaptureLost clears g_capture
  // before sending.
  if (IsWindow(old)) NotifyCaptureLost(old);
  g_capture = this;
  if (peer_) peer_->CaptureMouse();
  return old;
}

CWnd* CWnd::GetCapture() { return g_capture; }

void SetWindowSizeLimits(HWND hwnd, const MINMAXINFO& limits) {
  if (IsWindow(hwnd) && hwnd->Peer())
    hwnd->Peer()->SetSizeLimits(CSize(limits.ptMinTrackSize.x, limits.ptMinTrackSize.y),
                                CSize(limits.ptMaxTrackSize.x, limits.ptMaxTrackSize.y));
}

DeferredPositions::DeferredPositions(HWND hwnd) : hwnd_(IsWindow(hwnd) ? hwnd : nullptr) {
  if (hwnd_ && hwnd_->Peer()) hwnd_->Peer()->Freeze();
}
DeferredPositions::~DeferredPositions() {
  // The window may have been destroyed during the batch, so its handle is checked again.
  if (IsWindow(hwnd_) && hwnd_->Peer()) hwnd_->Peer()->Thaw();
}

BOOL ReleaseCapture() {
  CWnd* old = g_capture;
  if (!old) return TRUE;
  // Cleared first, so a handler that calls ReleaseCapture again finds nothing to do.
  g_capture = nullptr;
  if (IsWindow(old)) {
    if (old->Peer()) old->Peer()->ReleaseMouse();
    old->SendMessage(WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

void NotifyCaptureLost(CWnd* wnd) {
  if (g_capture == wnd) g_capture = nullptr;
  if (IsWindow(wnd)) wnd->SendMessage(WM_CAPTURECHANGED, 0, 0);
}

namespace {
std::atomic<int> g_modifiers{0};
}

int16_t GetKeyState(int vk) {
  // Bits 1, 2 and 4 stand for control, shift and alt, as SetModifierKeys stores them; other keys
  // read as up. Control with alt stores 5, so VK_MENU finds its bit and returns 0x8000, a negative
  // int16_t.
  int bit = vk == int(VK_CONTROL) ? 1 : vk == int(VK_SHIFT) ? 2 : vk == int(VK_MENU) ? 4 : 0;
  return (g_modifiers.load() & bit) ? int16_t(0x8000) : int16_t(0);
}

void SetModifierKeys(bool control, bool shift, bool alt) {
  g_modifiers = (control ? 1 : 0) | (shift ? 2 : 0) | (alt ? 4 : 0);
}

void CWnd::UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler) {
  // A copy, because update handlers may create or destroy controls while the loop runs.
  for (CWnd* c : std::vector<CWnd*>(children_)) {
    if (!IsWindow(c)) continue;
    int id = c->GetDlgCtrlID();
    if (id == -1 || id == 0) continue;
    // Only buttons can be disabled for want of a handler, and not check boxes and radio buttons of
    // the auto kinds or group boxes, which are useful without one. Other controls still get their
    // update handler.
    bool autoDisable = false;
    if (text::EqualsNoCase(c->GetClassName(), u"Button")) {
      DWORD type = c->GetStyle() & BS_TYPEMASK;
      autoDisable =
          type != BS_AUTOCHECKBOX && type != BS_AUTO3STATE && type != BS_GROUPBOX && type != BS_AUTORADIOBUTTON;
    }
    CCmdUI ui;
    ui.m_nID = UINT(id);
    ui.m_pOther = c;
    ui.DoUpdate(target, disableIfNoHandler && autoDisable);
  }
}

BOOL GetCursorPos(POINT* p) {
  if (!p) return FALSE;
  *p = g_cursor;
  return TRUE;
}
void SetCursorPosForTest(POINT p) { g_cursor = p; }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*) {
  if (!m_hWnd) return 0;
  // An id is listed once; setting it again only passes the new interval to the peer, never below
  // 10 ms. DestroyWindow kills what is listed.
  if (std::find(timers_.begin(), timers_.end(), id) == timers_.end()) timers_.push_back(id);
  if (peer_) peer_->StartTimer(id, std::max<UINT>(elapseMs, 10));
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  auto it = std::find(timers_.begin(), timers_.end(), id);
  if (it == timers_.end()) return FALSE;
  timers_.erase(it);
  if (peer_) peer_->StopTimer(id);
  return TRUE;
}

// ---- default handlers ---------------------------------------------------------------------------------------

int CWnd::OnCreate(LPCREATESTRUCT) { return int(Default()); }
// These forward the current message with its original parameters, so changed arguments have no
// effect. Called directly during another message, a handler runs the default action of that other
// message.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return BOOL(Default()); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return BOOL(Default()); }
// Gives HTCLIENT unless a peer answers the message.
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) { Default(); }
void CWnd::OnNcPaint() { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }

}  // namespace qiro::mfc
