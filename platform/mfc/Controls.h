// Standard controls. Each wrapper is a CWnd without data of its own that
// talks to its control through messages (BM_*, CB_*, LB_*, EM_*, STM_*), as
// the class library does. Controls made from a dialog template are objects
// of their class's wrapper, so GetDlgItem's window may be cast to it. The
// messages reach the toolkit's widget through the peer; a message-only
// control keeps the same state itself.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/Wnd.h"

namespace qiro::mfc {

// ---- control messages -------------------------------------------------------------
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BM_SETIMAGE = 0x00F7;
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;
constexpr WPARAM IMAGE_BITMAP = 0;
constexpr WPARAM IMAGE_ICON = 1;

constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_LIMITTEXT = 0x00C5;

constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;

constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr int CB_ERR = -1;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr int LB_ERR = -1;

constexpr UINT PBM_SETRANGE32 = 0x0406;
constexpr UINT PBM_SETPOS = 0x0402;
constexpr UINT PBM_GETPOS = 0x0408;

constexpr UINT UDM_SETRANGE32 = 0x0400 + 111;
constexpr UINT UDM_GETRANGE32 = 0x0400 + 112;
constexpr UINT UDM_SETPOS32 = 0x0400 + 113;
constexpr UINT UDM_GETPOS32 = 0x0400 + 114;
constexpr DWORD UDS_SETBUDDYINT = 0x0002;
constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
constexpr DWORD UDS_AUTOBUDDY = 0x0010;
constexpr DWORD UDS_ARROWKEYS = 0x0020;

constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETITEMCOUNT = 0x1304;
constexpr UINT TCM_GETCURSEL = 0x130B;
constexpr UINT TCM_SETCURSEL = 0x130C;
constexpr UINT TCM_ADJUSTRECT = 0x1328;
constexpr UINT TCM_INSERTITEMW = 0x133E;
constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCN_FIRST = 0u - 550u;
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;

struct TCITEM {
  UINT mask = 0;
  DWORD dwState = 0;
  DWORD dwStateMask = 0;
  LPWSTR pszText = nullptr;
  int cchTextMax = 0;
  int iImage = -1;
  LPARAM lParam = 0;
};

// The kind of a control, from its class and style.
enum class ControlKind {
  Other,
  PushButton,
  CheckBox,
  RadioButton,
  GroupBox,
  Label,
  Icon,
  Frame,  // etched lines, frames, empty statics (separators, placeholders, splitters)
  Edit,
  ComboBox,  // editable
  DropDownList,
  ListBox,
  ListView,
  TreeView,
  Progress,
  UpDown,
  Tab,
};
ControlKind KindOf(std::u16string_view className, DWORD style, std::u16string_view text);
inline ControlKind KindOf(const CWnd* wnd) {
  return KindOf(wnd->GetClassName(), wnd->GetStyle(), wnd->GetWindowText().view());
}

// What a message-only control keeps: check state, items and selection.
// Answers the control messages of its kind (false: not one of them).
struct ControlModel {
  int check = 0;
  std::vector<std::u16string> items;
  std::vector<LPARAM> itemData;
  int current = -1;
  int position = 0;
  int lower = 0;  // up-down range
  int upper = 100;
  HICON icon = nullptr;
  // The tab strip's height of a message-only tab control.
  static constexpr int kTabStripHeight = 24;
  bool Handle(CWnd* wnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

// Turns the change notifications of programmatic changes off for a scope
// (DoDataExchange loading, control fills): the binding drops the EN_CHANGE,
// CBN_SELCHANGE and BN_CLICKED that such a change would raise.
class NotificationsOff {
 public:
  NotificationsOff();
  ~NotificationsOff();
  NotificationsOff(const NotificationsOff&) = delete;
  NotificationsOff& operator=(const NotificationsOff&) = delete;
  static bool Active();
};

// ---- wrappers ----------------------------------------------------------------------------
class CStatic : public CWnd {
 public:
  BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
  HICON SetIcon(HICON icon) { return HICON(SendMessage(STM_SETICON, WPARAM(icon))); }
  HICON GetIcon() { return HICON(SendMessage(STM_GETICON)); }
};

class CButton : public CWnd {
 public:
  BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() { return int(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check)); }
  HICON SetIcon(HICON icon) { return HICON(SendMessage(BM_SETIMAGE, IMAGE_ICON, LPARAM(icon))); }
};

class CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
};

class CComboBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(LPCWSTR text) { return int(SendMessage(CB_ADDSTRING, 0, LPARAM(text))); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() { return int(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() { return int(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) { return int(SendMessage(CB_SETCURSEL, WPARAM(index))); }
  void GetLBText(int index, CString& text);
  DWORD_PTR GetItemData(int index) { return DWORD_PTR(SendMessage(CB_GETITEMDATA, WPARAM(index))); }
  int SetItemData(int index, DWORD_PTR data) { return int(SendMessage(CB_SETITEMDATA, WPARAM(index), LPARAM(data))); }
};

class CListBox : public CWnd {
 public:
  int AddString(LPCWSTR text) { return int(SendMessage(LB_ADDSTRING, 0, LPARAM(text))); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCount() { return int(SendMessage(LB_GETCOUNT)); }
  int GetCurSel() { return int(SendMessage(LB_GETCURSEL)); }
  int SetCurSel(int index) { return int(SendMessage(LB_SETCURSEL, WPARAM(index))); }
  void GetText(int index, CString& text);
};

// Tabs over a display area. A click on a tab selects it and sends
// TCN_SELCHANGE; TCM_SETCURSEL sends nothing.
class CTabCtrl : public CWnd {
 public:
  LONG InsertItem(int index, LPCWSTR text);
  int GetItemCount() { return int(SendMessage(TCM_GETITEMCOUNT)); }
  int GetCurSel() { return int(SendMessage(TCM_GETCURSEL)); }
  int SetCurSel(int index) { return int(SendMessage(TCM_SETCURSEL, WPARAM(index))); }
  // larger FALSE: window rectangle -> display area; TRUE: the reverse.
  void AdjustRect(BOOL larger, RECT* rect) { SendMessage(TCM_ADJUSTRECT, WPARAM(larger), LPARAM(rect)); }
  // A click on tab `index`: selected, then TCN_SELCHANGE to the parent.
  void UserSelectTab(int index);
};

// An up-down control. With UDS_SETBUDDYINT a new position (set by the
// program or by the arrows) becomes the text of its buddy, the control
// before it in z-order (UDS_AUTOBUDDY). Positions stay within the range.
class CSpinButtonCtrl : public CWnd {
 public:
  void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, WPARAM(lower), LPARAM(upper)); }
  void GetRange32(int& lower, int& upper);
  int SetPos32(int pos) { return int(SendMessage(UDM_SETPOS32, 0, LPARAM(pos))); }
  int GetPos32() { return int(SendMessage(UDM_GETPOS32)); }
  // An arrow pressed: the position moves by `delta` within the range.
  void UserStep(int delta);
};
// The buddy text of up-down `spin` after its position became `pos`.
void UpdateSpinBuddy(CWnd* spin, int pos);

// A progress bar, driven by its messages (PBM_*).
class CProgressCtrl : public CWnd {};

}  // namespace qiro::mfc
