// CListCtrl: a list facade for the administrator's lists (report view with
// one column, or list view): rows with text, image and data, selection,
// NM_CLICK, NM_DBLCLK and LVN_ITEMCHANGED. The rows live in the layer; a wx
// list mirrors them.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/ImageList.h"
#include "platform/mfc/Wnd.h"

namespace qiro::mfc {

constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_SELECTED = 0x0002;
constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;
constexpr int LVCFMT_LEFT = 0;

struct LVITEM {
  UINT mask = 0;
  int iItem = 0;
  int iSubItem = 0;
  UINT state = 0;
  UINT stateMask = 0;
  LPWSTR pszText = nullptr;
  int cchTextMax = 0;
  int iImage = 0;
  LPARAM lParam = 0;
};

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
  POINT ptAction;
  LPARAM lParam = 0;
};

// A position in the selection (1-based row index + 1; null = none).
using POSITION = void*;

class ListView {
 public:
  virtual ~ListView() = default;
  virtual void Reset() = 0;  // rows, images or columns changed wholesale
  virtual void Inserted(int row) = 0;
  virtual void Deleted(int row) = 0;
  virtual void Changed(int row) = 0;
  virtual void EnsureVisible(int row) = 0;
};

class CListCtrl : public CWnd {
 public:
  struct Row {
    std::u16string text;
    int image = 0;
    LPARAM data = 0;
    UINT state = 0;
  };

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int InsertColumn(int column, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
  int InsertItem(const LVITEM* item);
  int InsertItem(int index, LPCWSTR text, int image = 0);
  BOOL DeleteItem(int index);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  CString GetItemText(int index, int subItem) const;
  BOOL SetItemText(int index, int subItem, LPCWSTR text);
  DWORD_PTR GetItemData(int index) const;
  BOOL SetItemData(int index, DWORD_PTR data);
  UINT GetItemState(int index, UINT mask) const;
  BOOL SetItemState(int index, UINT state, UINT mask);
  int GetNextItem(int start, UINT flags) const;
  POSITION GetFirstSelectedItemPosition() const;
  int GetNextSelectedItem(POSITION& pos) const;
  int GetSelectedCount() const;
  BOOL EnsureVisible(int index, BOOL partialOK);
  CImageList* SetImageList(CImageList* list, int which);
  HIMAGELIST GetImageList(int which) const;
  int GetColumnWidth(int column) const;
  const std::vector<Row>& Rows() const;

  // ---- what the user does (the binding; tests drive them) ----
  void UserSelect(int index);  // -1: none; LVN_ITEMCHANGED for every row that changed
  void UserClick(int index);
  void UserDoubleClick(int index);

  void SetView(ListView* view);

 private:
  struct Model;
  Model& M() const;
  bool Valid(int index) const;
  void NotifyChanged(int row, UINT oldState, UINT newState);
};

}  // namespace qiro::mfc
