/*
 * Sorts window classes and styles into control kinds and answers the standard control messages
 * from plain data when a control has no real widget behind it. The wrappers turn method calls into
 * those messages, so the same calls work whoever answers them. ControlModel keeps items and
 * itemData as parallel lists, with current as an index into them or -1 for no selection. The User
 * methods act as a user would, stepping a spin button or choosing a tab.
 */
#include "platform/mfc/Controls.h"

#include <algorithm>

#include "platform/mfc/Resources.h"
#include "platform/text/Text.h"

namespace qiro::mfc {

ControlKind KindOf(std::u16string_view cls, DWORD style, std::u16string_view text) {
  auto is = [&](std::u16string_view name) { return text::EqualsNoCase(cls, name); };
  if (is(kButtonClass)) {
    // The button type is a number within the style, not a set of independent bits, so it is masked
    // out and compared whole.
    switch (style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE: return ControlKind::CheckBox;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return ControlKind::RadioButton;
      case BS_GROUPBOX: return ControlKind::GroupBox;
      default: return ControlKind::PushButton;
    }
  }
  if (is(kStaticClass)) {
    DWORD type = style & SS_TYPEMASK;
    if (type == SS_ICON) return ControlKind::Icon;
    if (type >= SS_BLACKRECT && type <= 0x12 && type != 0xB && type != 0xC) return ControlKind::Frame;
    // A static without text has nothing to show as a label and counts as a frame, so the caller
    // has to pass the text for this choice to be right.
    return text.empty() ? ControlKind::Frame : ControlKind::Label;
  }
  if (is(kEditClass)) return ControlKind::Edit;
  if (is(kComboBoxClass)) return (style & 0x3) == CBS_DROPDOWNLIST ? ControlKind::DropDownList : ControlKind::ComboBox;
  if (is(kListBoxClass)) return ControlKind::ListBox;
  if (is(kListViewClass)) return ControlKind::ListView;
  if (is(kTreeViewClass)) return ControlKind::TreeView;
  if (is(kProgressClass)) return ControlKind::Progress;
  if (is(kUpDownClass)) return ControlKind::UpDown;
  if (is(kTabClass)) return ControlKind::Tab;
  return ControlKind::Other;
}

// ---- the model of message-only controls -------------------------------------------------

namespace {

// Returns the length without the terminator, but writes one, so the buffer must hold the length
// plus 1. With a null buffer it only measures.
LRESULT CopyItemText(const std::u16string& item, LPARAM buffer) {
  auto* out = reinterpret_cast<char16_t*>(buffer);
  if (out) {
    std::copy(item.begin(), item.end(), out);
    out[item.size()] = 0;
  }
  return LRESULT(item.size());
}

int FindExact(const std::vector<std::u16string>& items, WPARAM start, LPARAM textParam) {
  std::u16string_view t = textParam ? reinterpret_cast<const char16_t*>(textParam) : u"";
  size_t n = items.size();
  // The search starts behind start, wraps round and tests start itself last: with 4 items and
  // start 1 the order is 2, 3, 0, 1. A start of -1 begins at item 0.
  size_t from = (int(start) < 0 || start >= n) ? 0 : start + 1;
  for (size_t k = 0; k < n; ++k) {
    size_t i = (from + k) % n;
    if (text::EqualsNoCase(items[i], t)) return int(i);
  }
  return -1;
}

}  // namespace

// Returns true when the message was answered and *result is set; on false *result is untouched and
// the caller must treat the message as unhandled.
bool ControlModel::Handle(CWnd* wnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto text = [&] { return std::u16string(lParam ? reinterpret_cast<const char16_t*>(lParam) : u""); };
  auto valid = [&](WPARAM i) { return i < items.size(); };
  // Combo and list messages share their meaning, not their numbers.
  UINT m = msg;
  // List box messages are translated into m so that one switch serves both controls; msg keeps the
  // original for cases that must tell them apart. A list box message in this range without a
  // counterpart is left unhandled.
  if (msg >= LB_ADDSTRING && msg <= LB_SETITEMDATA) {
    switch (msg) {
      case LB_ADDSTRING: m = CB_ADDSTRING; break;
      case LB_INSERTSTRING: m = CB_INSERTSTRING; break;
      case LB_DELETESTRING: m = CB_DELETESTRING; break;
      case LB_RESETCONTENT: m = CB_RESETCONTENT; break;
      case LB_SETCURSEL: m = CB_SETCURSEL; break;
      case LB_GETCURSEL: m = CB_GETCURSEL; break;
      case LB_GETTEXT: m = CB_GETLBTEXT; break;
      case LB_GETTEXTLEN: m = CB_GETLBTEXTLEN; break;
      case LB_GETCOUNT: m = CB_GETCOUNT; break;
      case LB_FINDSTRINGEXACT: m = CB_FINDSTRINGEXACT; break;
      case LB_GETITEMDATA: m = CB_GETITEMDATA; break;
      case LB_SETITEMDATA: m = CB_SETITEMDATA; break;
      default: return false;
    }
  }
  switch (m) {
    case BM_GETCHECK: *result = check; return true;
    case BM_SETCHECK:
      check = int(wParam);
      *result = 0;
      return true;
    case STM_SETICON:
    case BM_SETIMAGE: {
      // The previous handle goes back to the sender and is not destroyed here, so its ownership
      // stays outside the model.
      HICON old = icon;
      icon = reinterpret_cast<HICON>(m == STM_SETICON ? LPARAM(wParam) : lParam);
      *result = LRESULT(old);
      return true;
    }
    case STM_GETICON: *result = LRESULT(icon); return true;
    case CB_ADDSTRING: {
      // A sorted box places the text before the first item that sorts after it.
      std::u16string t = text();
      size_t at = items.size();
      // msg is tested, not m, because CBS_SORT is a combo box bit that means something else in a
      // list box style. upper_bound puts a text behind its equals: "b" added to "A", "B", "C"
      // lands at 2. It relies on the items being in order already.
      if (msg == CB_ADDSTRING && (wnd->GetStyle() & CBS_SORT))
        at = size_t(std::upper_bound(items.begin(), items.end(), t,
                                     [](const std::u16string& a, const std::u16string& b) {
                                       return text::CompareNoCase(a, b) < 0;
                                     }) -
                    items.begin());
      items.insert(items.begin() + std::ptrdiff_t(at), std::move(t));
      // Each insertion or removal must touch both lists, or the data would shift to other items.
      itemData.insert(itemData.begin() + std::ptrdiff_t(at), 0);
      *result = LRESULT(at);
      return true;
    }
    case CB_INSERTSTRING: {
      // A negative index, as well as one past the end, appends.
      size_t at = int(wParam) < 0 || wParam > items.size() ? items.size() : wParam;
      items.insert(items.begin() + std::ptrdiff_t(at), text());
      itemData.insert(itemData.begin() + std::ptrdiff_t(at), 0);
      *result = LRESULT(at);
      return true;
    }
    case CB_DELETESTRING:
      if (!valid(wParam)) {
        *result = CB_ERR;
        return true;
      }
      items.erase(items.begin() + std::ptrdiff_t(wParam));
      itemData.erase(itemData.begin() + std::ptrdiff_t(wParam));
      if (current >= int(items.size())) current = -1;
      *result = LRESULT(items.size());
      return true;
    case CB_RESETCONTENT:
      items.clear();
      itemData.clear();
      current = -1;
      *result = 0;
      return true;
    case CB_GETCOUNT: *result = LRESULT(items.size()); return true;
    case CB_GETCURSEL: *result = current; return true;
    case CB_SETCURSEL:
      // An index out of range clears the selection and answers CB_ERR; sending -1 is the usual way
      // to select nothing.
      current = valid(wParam) ? int(wParam) : -1;
      // A combo box with an edit field shows the chosen item as its window text; a drop-down list
      // is not given it.
      if (current >= 0 && KindOf(wnd) == ControlKind::ComboBox) wnd->SetWindowText(items[size_t(current)].c_str());
      *result = valid(wParam) ? LRESULT(wParam) : CB_ERR;
      return true;
    case CB_GETLBTEXT: *result = valid(wParam) ? CopyItemText(items[wParam], lParam) : CB_ERR; return true;
    case CB_GETLBTEXTLEN: *result = valid(wParam) ? LRESULT(items[wParam].size()) : CB_ERR; return true;
    case CB_FINDSTRINGEXACT: *result = FindExact(items, wParam, lParam); return true;
    case CB_GETITEMDATA: *result = valid(wParam) ? itemData[wParam] : CB_ERR; return true;
    case CB_SETITEMDATA:
      if (valid(wParam)) itemData[wParam] = lParam;
      *result = valid(wParam) ? 0 : CB_ERR;
      return true;
    case PBM_SETPOS:
      *result = position;
      position = int(wParam);
      return true;
    case PBM_GETPOS: *result = position; return true;
    case UDM_SETRANGE32:
      lower = int(wParam);
      upper = int(lParam);
      *result = 0;
      return true;
    case UDM_GETRANGE32:
      if (wParam) *reinterpret_cast<int*>(wParam) = lower;
      if (lParam) *reinterpret_cast<int*>(lParam) = upper;
      *result = 0;
      return true;
    case UDM_SETPOS32:
      *result = position;
      // The range may be set reversed, and std::clamp needs its bounds in order, hence min and
      // max: in a range from 100 to 0, position 120 becomes 100. The answer was taken before this
      // line, so it is the old position.
      position = std::clamp(int(lParam), std::min(lower, upper), std::max(lower, upper));
      UpdateSpinBuddy(wnd, position);
      return true;
    case UDM_GETPOS32: *result = position; return true;
    case TCM_INSERTITEMW: {
      auto* item = reinterpret_cast<const TCITEM*>(lParam);
      size_t at = int(wParam) < 0 || wParam > items.size() ? items.size() : wParam;
      items.insert(items.begin() + std::ptrdiff_t(at),
                   item && (item->mask & TCIF_TEXT) && item->pszText ? item->pszText : u"");
      itemData.insert(itemData.begin() + std::ptrdiff_t(at), item ? item->lParam : 0);
      // The first tab becomes the selected one. Later insertions keep the same tab selected: with
      // current 1, a tab inserted at 0 moves it to 2.
      if (current < 0)
        current = 0;
      else if (int(at) <= current)
        ++current;
      *result = LRESULT(at);
      return true;
    }
    case TCM_GETITEMCOUNT: *result = LRESULT(items.size()); return true;
    case TCM_GETCURSEL: *result = current; return true;
    case TCM_SETCURSEL: {
      int old = current;
      // Unlike the combo box, an index out of range leaves the selected tab as it was and answers
      // -1.
      if (valid(wParam)) current = int(wParam);
      *result = valid(wParam) ? old : -1;
      return true;
    }
    case TCM_ADJUSTRECT:
      if (auto* r = reinterpret_cast<RECT*>(lParam)) {
        // A zero wParam shrinks a window rectangle to the area for the page, a nonzero one grows a
        // page area to the window: a left edge of 10 becomes 12 or 8. The two directions undo each
        // other.
        int d = wParam ? -1 : 1;
        r->left += 2 * d;
        r->right -= 2 * d;
        r->top += kTabStripHeight * d;
        r->bottom -= 2 * d;
      }
      *result = 0;
      return true;
    // These are acknowledged without being stored, so the model neither limits the text nor
    // remembers the range or the selection.
    case PBM_SETRANGE32:
    case EM_SETREADONLY:
    case EM_LIMITTEXT:
    case EM_SETSEL: *result = 0; return true;
    default: return false;
  }
}

namespace {
// A counter per thread, so that nested NotificationsOff objects work: notifications return when
// the outermost one ends, and other threads are not silenced.
thread_local int t_notificationsOff = 0;
}
NotificationsOff::NotificationsOff() { ++t_notificationsOff; }
NotificationsOff::~NotificationsOff() { --t_notificationsOff; }
bool NotificationsOff::Active() { return t_notificationsOff > 0; }

// ---- wrappers ---------------------------------------------------------------------------------

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(kStaticClass, text, style, rect, parent, id);
}
BOOL CButton::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(kButtonClass, text, style, rect, parent, id);
}
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(kEditClass, u"", style, rect, parent, id);
}
BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(kComboBoxClass, u"", style, rect, parent, id);
}

LONG CTabCtrl::InsertItem(int index, LPCWSTR text) {
  TCITEM item;
  item.mask = TCIF_TEXT;
  // pszText is not const, so the text is copied. The copy lives only until this method returns, so
  // whoever handles the message must take the text during the call.
  std::u16string copy = text ? text : u"";
  item.pszText = copy.data();
  return LONG(SendMessage(TCM_INSERTITEMW, WPARAM(index), LPARAM(&item)));
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) {
  SendMessage(UDM_GETRANGE32, WPARAM(&lower), LPARAM(&upper));
}

void CSpinButtonCtrl::UserStep(int delta) {
  int lower = 0, upper = 0;
  GetRange32(lower, upper);
  // A step past the end stops at the bound: from 9 in a range of 0 to 10, a delta of 5 gives 10.
  SetPos32(std::clamp(GetPos32() + delta, std::min(lower, upper), std::max(lower, upper)));
}

void UpdateSpinBuddy(CWnd* spin, int pos) {
  // Both styles are needed. With UDS_AUTOBUDDY the buddy is the window just before the spin button
  // in the sibling order, so reordering the controls changes which one receives the number.
  if (!spin || !(spin->GetStyle() & UDS_SETBUDDYINT) || !(spin->GetStyle() & UDS_AUTOBUDDY)) return;
  if (CWnd* buddy = spin->GetWindow(GW_HWNDPREV)) buddy->SetWindowText(text::FormatInt(pos).c_str());
}

void CTabCtrl::UserSelectTab(int index) {
  // Choosing the tab that is already selected changes nothing and must not notify.
  if (index == GetCurSel() || index < 0 || index >= GetItemCount()) return;
  // The selection changes before the notification, so a handler that asks for the current tab gets
  // the new one.
  SetCurSel(index);
  NMHDR hdr{};
  NotifyParent(hdr, TCN_SELCHANGE);
}

void CComboBox::GetLBText(int index, CString& out) {
  // The length is asked first to size the buffer; the extra element takes the terminator and is
  // cut off afterwards. An invalid index answers a negative length and empties out.
  int length = int(SendMessage(CB_GETLBTEXTLEN, WPARAM(index)));
  if (length < 0) {
    out.Empty();
    return;
  }
  std::u16string buffer(size_t(length) + 1, u'\0');
  SendMessage(CB_GETLBTEXT, WPARAM(index), LPARAM(buffer.data()));
  buffer.resize(size_t(length));
  out = std::move(buffer);
}

void CListBox::GetText(int index, CString& out) {
  // Works as CComboBox::GetLBText does, through the list box's own message numbers; here too an
  // invalid index gives an empty string.
  int length = int(SendMessage(LB_GETTEXTLEN, WPARAM(index)));
  if (length < 0) {
    out.Empty();
    return;
  }
  std::u16string buffer(size_t(length) + 1, u'\0');
  SendMessage(LB_GETTEXT, WPARAM(index), LPARAM(buffer.data()));
  buffer.resize(size_t(length));
  out = std::move(buffer);
}

}  // namespace qiro::mfc
