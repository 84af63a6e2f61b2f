// Message maps: static tables of handlers per class, searched from the most
// derived class to its bases. Handlers are named as pointers to members
// (`ON_COMMAND(32770, &CMainFrame::OnSave)`). Every handler runs behind the
// exception barrier: an exception ends that handler, is reported, and the
// message answers 0.
#pragma once

#include <functional>

#include "platform/mfc/Constants.h"
#include "platform/mfc/Types.h"

namespace qiro::mfc {

// Turns static tables into typed handler calls. The macros build, per class, an array of entries
// and a link to the base class's map; an entry pairs its match keys with a small function that
// casts the target and unpacks a MessageCall into the handler's own arguments. The virtual
// GetMessageMap picks the table of the object's real class, and following pfnGetBaseMap from there
// climbs to the bases. Commands, updates and notifications are routed through OnCmdMsg by id and
// code, while other window messages are looked up with FindMessageEntry. CallGuarded is the
// barrier that turns a throwing handler into a report and a fallback value.
class CCmdTarget;
class CCmdUI;
class CDC;

// What a handler is called with.
struct MessageCall {
  // An entry's function reads just the fields its kind of handler needs, without checking them, so
  // the caller has to fill the ones that match the entry: wParam and lParam for window messages,
  // cmdUI for updates, nmhdr and result for notifications.
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // Passed on by the command, control and notify range macros, so that one handler serving several
  // ids can tell which of them fired.
  UINT id = 0;              // command or notification: the control id
  CCmdUI* cmdUI = nullptr;  // update handlers
  NMHDR* nmhdr = nullptr;   // WM_NOTIFY
  // Where a notification handler writes its answer. The ON_NOTIFY functions themselves return 0,
  // so the answer travels through this pointer and not through the return value.
  LRESULT* result = nullptr;
};

using AFX_PMSG = LRESULT (*)(CCmdTarget* target, MessageCall& call);

// OnCmdMsg codes besides the control notification codes.
constexpr int CN_COMMAND = 0;
// Stored in a table as UINT(-1), that is 0xFFFFFFFF, while OnCmdMsg receives it as a signed int;
// the two are equal once converted to the same type.
constexpr int CN_UPDATE_COMMAND_UI = -1;

// Filled by position in QIRO_AFX_ENTRY and END_MESSAGE_MAP, so reordering or inserting a field
// means changing both macros.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // WM_COMMAND, WM_NOTIFY or a window message; 0 ends the table
  UINT nCode;     // control or notification code; CN_UPDATE_COMMAND_UI for updates
  UINT nID;
  // Last id of the range, itself included. ON_COMMAND(100, ...) stores 100 and 100,
  // ON_COMMAND_RANGE(100, 105, ...) stores 100 and 105; window message entries hold 0 in both.
  UINT nLastID;
  // A lambda without captures converts to this plain pointer, which lets the table be a simple
  // static array. Null in the closing entry.
  AFX_PMSG pfn;
};

// The base is linked through a function, not a pointer to its map: the maps are function-local
// statics, built at the first call, so no link depends on the order in which source files are
// initialised.
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Filled by OnCmdMsg when asked only whether a handler exists.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget = nullptr;
};

// Extra data of a routed WM_NOTIFY.
struct AFX_NOTIFY {
  LRESULT* pResult = nullptr;
  NMHDR* pNMHDR = nullptr;
};

// The virtual destructor lets a derived object be deleted through a CObject pointer.
class CObject {
 public:
  virtual ~CObject() = default;
};

// Handlers are reached by a static_cast from CCmdTarget* down to the class of the map, which C++
// allows only while CCmdTarget is not a virtual base of that class.
class CCmdTarget : public CObject {
 public:
  // Routes a command, an update or a notification to this object's map.
  // nCode: CN_COMMAND or a control code (WM_COMMAND), CN_UPDATE_COMMAND_UI
  // (pExtra = CCmdUI*), or MAKELONG(code, WM_NOTIFY) (pExtra = AFX_NOTIFY*).
  // With pHandlerInfo only reports whether a handler exists.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

  // Finds the entry for a window message (not WM_COMMAND / WM_NOTIFY).
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;

 protected:
  // Static, so it names the map of one given class; base links use it. Calling the virtual
  // GetMessageMap for the link would return the most derived map again and the climb would never
  // end.
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

// ---- the exception barrier -------------------------------------------------------
// Where handler exceptions are reported: the administrator's log bar; the
// default writes to stderr. Returns the previous reporter.
using ExceptionReporter = std::function<void(std::u16string_view text)>;
// Keep the returned reporter to put it back after a temporary replacement.
ExceptionReporter SetExceptionReporter(ExceptionReporter reporter);
// Reports the exception in flight (call from a catch block).
void ReportCurrentException() noexcept;

// Runs `f`; an exception is reported and `fallback` returned.
template <class F, class R>
R CallGuarded(F&& f, R fallback) noexcept {
  try {
    // The result is converted to R, which is deduced from `fallback` alone. With a handler that
    // returns LRESULT, pass LRESULT(0): a plain 0 makes R an int and cuts a 64-bit answer, such as
    // a brush handle.
    return f();
  } catch (...) {
    // Has to run inside the catch block, where the exception is still current. It is noexcept, as
    // is this function, so an exception escaping from the reporting would end the program.
    ReportCurrentException();
    return fallback;
  }
}
// Chosen when no fallback is given, since R of the other overload cannot be deduced without one.
template <class F>
void CallGuarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
    ReportCurrentException();
  }
}

}  // namespace qiro::mfc

// ---- declaring and defining maps ---------------------------------------------------
#define DECLARE_MESSAGE_MAP()                                \
 protected:                                                  \
  static const ::qiro::mfc::AFX_MSGMAP* GetThisMessageMap(); \
  const ::qiro::mfc::AFX_MSGMAP* GetMessageMap() const override;

// Opens a function body and an array that END_MESSAGE_MAP closes, so just entry macros fit between
// the two. Because the entries' lambdas sit inside a member function, they may call protected and
// private handlers. The local names ThisClass, CCmdTarget and MessageCall are what the entry
// macros refer to, whatever namespace the class is in. A base class without a map of its own
// resolves to the one it inherits.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                   \
  const ::qiro::mfc::AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const ::qiro::mfc::AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                                 \
    using TheBaseClass = baseClass;                                                              \
    using ::qiro::mfc::CCmdTarget;                                                               \
    using ::qiro::mfc::MessageCall;                                                              \
    static const ::qiro::mfc::AFX_MSGMAP_ENTRY _messageEntries[] = {
// The zero entry marks the end for a search, as the map stores a bare pointer and no length. It
// also keeps the array valid for a class with no handlers.
#define END_MESSAGE_MAP()                                                                                    \
  { 0, 0, 0, 0, nullptr }                                                                                    \
  }                                                                                                          \
  ;                                                                                                          \
  static const ::qiro::mfc::AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                                        \
  }

// Unchecked: right only when the entry came from the target's own chain of maps.
#define QIRO_AFX_THIS(t) (static_cast<ThisClass*>(t))
// The explicit LRESULT return type gives the lambdas one signature and lets handlers returning
// BOOL or int be converted. A comma in `body` outside parentheses would be taken as a further
// macro argument.
#define QIRO_AFX_ENTRY(msg, code, id, last, body)                                             \
  {(msg), (code), (id), (last), [](CCmdTarget* t_, MessageCall& c_) -> ::qiro::mfc::LRESULT { \
     (void)t_;                                                                                \
     (void)c_;                                                                                \
     body                                                                                     \
   }},

// ---- commands, updates, notifications ------------------------------------------------
#define ON_COMMAND(id_, fn_) \
  QIRO_AFX_ENTRY(::qiro::mfc::WM_COMMAND, 0, (id_), (id_), (QIRO_AFX_THIS(t_)->*(fn_))(); return 0;)
#define ON_COMMAND_RANGE(id_, last_, fn_) \
  QIRO_AFX_ENTRY(::qiro::mfc::WM_COMMAND, 0, (id_), (last_), (QIRO_AFX_THIS(t_)->*(fn_))(c_.id); return 0;)
// The UINT cast is required: brace initialisation refuses to narrow a negative constant to an
// unsigned field.
#define ON_UPDATE_COMMAND_UI(id_, fn_)                                                                                \
  QIRO_AFX_ENTRY(::qiro::mfc::WM_COMMAND, ::qiro::mfc::UINT(-1), (id_), (id_), (QIRO_AFX_THIS(t_)->*(fn_))(c_.cmdUI); \
                 return 0;)
// Unlike ON_COMMAND_RANGE, the handler gets no separate id, just the CCmdUI.
#define ON_UPDATE_COMMAND_UI_RANGE(id_, last_, fn_)                              \
  QIRO_AFX_ENTRY(::qiro::mfc::WM_COMMAND, ::qiro::mfc::UINT(-1), (id_), (last_), \
                 (QIRO_AFX_THIS(t_)->*(fn_))(c_.cmdUI);                          \
                 return 0;)
#define ON_CONTROL(code_, id_, fn_) \
  QIRO_AFX_ENTRY(::qiro::mfc::WM_COMMAND, (code_), (id_), (id_), (QIRO_AFX_THIS(t_)->*(fn_))(); return 0;)
#define ON_CONTROL_RANGE(code_, id_, last_, fn_) \
  QIRO_AFX_ENTRY(::qiro::mfc::WM_COMMAND, (code_), (id_), (last_), (QIRO_AFX_THIS(t_)->*(fn_))(c_.id); return 0;)
#define ON_BN_CLICKED(id_, fn_) ON_CONTROL(::qiro::mfc::BN_CLICKED, id_, fn_)
#define ON_BN_DOUBLECLICKED(id_, fn_) ON_CONTROL(::qiro::mfc::BN_DOUBLECLICKED, id_, fn_)
#define ON_EN_CHANGE(id_, fn_) ON_CONTROL(::qiro::mfc::EN_CHANGE, id_, fn_)
#define ON_EN_KILLFOCUS(id_, fn_) ON_CONTROL(::qiro::mfc::EN_KILLFOCUS, id_, fn_)
#define ON_CBN_SELCHANGE(id_, fn_) ON_CONTROL(::qiro::mfc::CBN_SELCHANGE, id_, fn_)
#define ON_CBN_EDITCHANGE(id_, fn_) ON_CONTROL(::qiro::mfc::CBN_EDITCHANGE, id_, fn_)
#define ON_CBN_DROPDOWN(id_, fn_) ON_CONTROL(::qiro::mfc::CBN_DROPDOWN, id_, fn_)
#define ON_LBN_SELCHANGE(id_, fn_) ON_CONTROL(::qiro::mfc::LBN_SELCHANGE, id_, fn_)
#define ON_LBN_DBLCLK(id_, fn_) ON_CONTROL(::qiro::mfc::LBN_DBLCLK, id_, fn_)
// Win32 notification codes are negative, hence the cast: NM_CLICK, -2, is stored as 0xFFFFFFFE.
// The MAKELONG form given to OnCmdMsg keeps 16 bits of it, 0xFFFE, so the two match only when
// compared at the same width.
#define ON_NOTIFY(code_, id_, fn_)                                               \
  QIRO_AFX_ENTRY(::qiro::mfc::WM_NOTIFY, ::qiro::mfc::UINT(code_), (id_), (id_), \
                 (QIRO_AFX_THIS(t_)->*(fn_))(c_.nmhdr, c_.result);               \
                 return 0;)
#define ON_NOTIFY_RANGE(code_, id_, last_, fn_)                                    \
  QIRO_AFX_ENTRY(::qiro::mfc::WM_NOTIFY, ::qiro::mfc::UINT(code_), (id_), (last_), \
                 (QIRO_AFX_THIS(t_)->*(fn_))(c_.id, c_.nmhdr, c_.result);          \
                 return 0;)
// Hands over the raw parameters, and the handler's return value is the message's answer, so it
// must return something convertible to LRESULT.
#define ON_MESSAGE(msg_, fn_) QIRO_AFX_ENTRY((msg_), 0, 0, 0, return (QIRO_AFX_THIS(t_)->*(fn_))(c_.wParam, c_.lParam);)

// ---- window messages ---------------------------------------------------------------------
#define QIRO_ON_WM(msg_, body) QIRO_AFX_ENTRY(::qiro::mfc::msg_, 0, 0, 0, body)
#define ON_WM_CREATE() \
  QIRO_ON_WM(WM_CREATE, return QIRO_AFX_THIS(t_)->OnCreate(reinterpret_cast<::qiro::mfc::LPCREATESTRUCT>(c_.lParam));)
#define ON_WM_DESTROY() QIRO_ON_WM(WM_DESTROY, QIRO_AFX_THIS(t_)->OnDestroy(); return 0;)
// Width is the low word and height the high word: lParam 0x01E00280 gives OnSize 640 and 480.
#define ON_WM_SIZE()                                                                                     \
  QIRO_ON_WM(WM_SIZE, QIRO_AFX_THIS(t_)->OnSize(::qiro::mfc::UINT(c_.wParam),                            \
                                                ::qiro::mfc::LOWORD(::qiro::mfc::DWORD_PTR(c_.lParam)),  \
                                                ::qiro::mfc::HIWORD(::qiro::mfc::DWORD_PTR(c_.lParam))); \
             return 0;)
#define ON_WM_TIMER() QIRO_ON_WM(WM_TIMER, QIRO_AFX_THIS(t_)->OnTimer(::qiro::mfc::UINT_PTR(c_.wParam)); return 0;)
#define ON_WM_CLOSE() QIRO_ON_WM(WM_CLOSE, QIRO_AFX_THIS(t_)->OnClose(); return 0;)
#define ON_WM_ACTIVATE()                                                                                 \
  QIRO_ON_WM(WM_ACTIVATE, QIRO_AFX_THIS(t_)->OnActivate(::qiro::mfc::LOWORD(c_.wParam),                  \
                                                        reinterpret_cast<::qiro::mfc::CWnd*>(c_.lParam), \
                                                        ::qiro::mfc::HIWORD(c_.wParam));                 \
             return 0;)
// The parameter is cast straight to CWnd*, with no lookup, so the sender must put a window
// object's pointer there.
#define ON_WM_SETFOCUS() \
  QIRO_ON_WM(WM_SETFOCUS, QIRO_AFX_THIS(t_)->OnSetFocus(reinterpret_cast<::qiro::mfc::CWnd*>(c_.wParam)); return 0;)
#define ON_WM_KILLFOCUS() \
  QIRO_ON_WM(WM_KILLFOCUS, QIRO_AFX_THIS(t_)->OnKillFocus(reinterpret_cast<::qiro::mfc::CWnd*>(c_.wParam)); return 0;)
#define ON_WM_CONTEXTMENU()                                                                                    \
  QIRO_ON_WM(WM_CONTEXTMENU, QIRO_AFX_THIS(t_)->OnContextMenu(reinterpret_cast<::qiro::mfc::CWnd*>(c_.wParam), \
                                                              ::qiro::mfc::CPoint(c_.lParam));                 \
             return 0;)
// The handler changes the structure in place; the message itself answers 0.
#define ON_WM_GETMINMAXINFO()                                                                           \
  QIRO_ON_WM(WM_GETMINMAXINFO,                                                                          \
             QIRO_AFX_THIS(t_)->OnGetMinMaxInfo(reinterpret_cast<::qiro::mfc::MINMAXINFO*>(c_.lParam)); \
             return 0;)
#define ON_WM_PAINT() QIRO_ON_WM(WM_PAINT, QIRO_AFX_THIS(t_)->OnPaint(); return 0;)
#define ON_WM_ERASEBKGND() \
  QIRO_ON_WM(WM_ERASEBKGND, return QIRO_AFX_THIS(t_)->OnEraseBkgnd(reinterpret_cast<::qiro::mfc::CDC*>(c_.wParam));)
// One entry per WM_CTLCOLOR* message, as the class library's WM_CTLCOLOR.
#define QIRO_ON_CTLCOLOR(msg_)                                                                                    \
  QIRO_ON_WM(msg_,                                                                                                \
             return reinterpret_cast<::qiro::mfc::LRESULT>(QIRO_AFX_THIS(t_)->OnCtlColor(                         \
                 reinterpret_cast<::qiro::mfc::CDC*>(c_.wParam), reinterpret_cast<::qiro::mfc::CWnd*>(c_.lParam), \
                 ::qiro::mfc::UINT(::qiro::mfc::msg_ - ::qiro::mfc::WM_CTLCOLORMSGBOX)));)
// Adds seven entries for one OnCtlColor. The control type is the distance from WM_CTLCOLORMSGBOX,
// so with the Win32 values WM_CTLCOLORSTATIC gives 0x138 - 0x132 = 6, CTLCOLOR_STATIC. The
// returned brush handle travels as the LRESULT.
#define ON_WM_CTLCOLOR()                 \
  QIRO_ON_CTLCOLOR(WM_CTLCOLORMSGBOX)    \
  QIRO_ON_CTLCOLOR(WM_CTLCOLOREDIT)      \
  QIRO_ON_CTLCOLOR(WM_CTLCOLORLISTBOX)   \
  QIRO_ON_CTLCOLOR(WM_CTLCOLORBTN)       \
  QIRO_ON_CTLCOLOR(WM_CTLCOLORDLG)       \
  QIRO_ON_CTLCOLOR(WM_CTLCOLORSCROLLBAR) \
  QIRO_ON_CTLCOLOR(WM_CTLCOLORSTATIC)
#define ON_WM_SETCURSOR()                                                                                  \
  QIRO_ON_WM(WM_SETCURSOR,                                                                                 \
             return QIRO_AFX_THIS(t_)->OnSetCursor(reinterpret_cast<::qiro::mfc::CWnd*>(c_.wParam),        \
                                                   ::qiro::mfc::LOWORD(::qiro::mfc::DWORD_PTR(c_.lParam)), \
                                                   ::qiro::mfc::HIWORD(::qiro::mfc::DWORD_PTR(c_.lParam)));)
#define ON_WM_NCHITTEST() \
  QIRO_ON_WM(WM_NCHITTEST, return QIRO_AFX_THIS(t_)->OnNcHitTest(::qiro::mfc::CPoint(c_.lParam));)
// Here wParam is the hit-test code, not the key flags that the client-area mouse messages carry.
#define ON_WM_NCLBUTTONDOWN()                                                                                  \
  QIRO_ON_WM(WM_NCLBUTTONDOWN,                                                                                 \
             QIRO_AFX_THIS(t_)->OnNcLButtonDown(::qiro::mfc::UINT(c_.wParam), ::qiro::mfc::CPoint(c_.lParam)); \
             return 0;)
#define ON_WM_NCLBUTTONDBLCLK()                                                                                  \
  QIRO_ON_WM(WM_NCLBUTTONDBLCLK,                                                                                 \
             QIRO_AFX_THIS(t_)->OnNcLButtonDblClk(::qiro::mfc::UINT(c_.wParam), ::qiro::mfc::CPoint(c_.lParam)); \
             return 0;)
// In Win32, lParam points to a full NCCALCSIZE_PARAMS only when wParam is TRUE; otherwise it is a
// single RECT, so a handler should then touch no more than the first rectangle.
#define ON_WM_NCCALCSIZE()                                                                                  \
  QIRO_ON_WM(WM_NCCALCSIZE,                                                                                 \
             QIRO_AFX_THIS(t_)->OnNcCalcSize(::qiro::mfc::BOOL(c_.wParam),                                  \
                                             reinterpret_cast<::qiro::mfc::NCCALCSIZE_PARAMS*>(c_.lParam)); \
             return 0;)
#define ON_WM_NCPAINT() QIRO_ON_WM(WM_NCPAINT, QIRO_AFX_THIS(t_)->OnNcPaint(); return 0;)
// `fn_` is a bare member name pasted after the arrow, unlike the &Class::Handler form that
// ON_COMMAND takes.
#define QIRO_ON_MOUSE(msg_, fn_) \
  QIRO_ON_WM(msg_, QIRO_AFX_THIS(t_)->fn_(::qiro::mfc::UINT(c_.wParam), ::qiro::mfc::CPoint(c_.lParam)); return 0;)
#define ON_WM_LBUTTONDOWN() QIRO_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() QIRO_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() QIRO_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() QIRO_ON_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_MOUSEMOVE() QIRO_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
// The low word of lParam is the repeat count and the high word the key flags, after the key code
// from wParam.
#define ON_WM_KEYDOWN()                                                                                        \
  QIRO_ON_WM(WM_KEYDOWN, QIRO_AFX_THIS(t_)->OnKeyDown(::qiro::mfc::UINT(c_.wParam),                            \
                                                      ::qiro::mfc::LOWORD(::qiro::mfc::DWORD_PTR(c_.lParam)),  \
                                                      ::qiro::mfc::HIWORD(::qiro::mfc::DWORD_PTR(c_.lParam))); \
             return 0;)
#define ON_WM_SHOWWINDOW()                                                                                \
  QIRO_ON_WM(WM_SHOWWINDOW,                                                                               \
             QIRO_AFX_THIS(t_)->OnShowWindow(::qiro::mfc::BOOL(c_.wParam), ::qiro::mfc::UINT(c_.lParam)); \
             return 0;)
