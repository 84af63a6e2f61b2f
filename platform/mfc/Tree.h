// CTreeCtrl: a tree facade with the semantics the administrator's pages
// rely on. The items live in the layer (headless, tested without a
// display); a view (the wx binding) mirrors them. Images, bold, the children
// marker, item data with a deletion hook, the expanded-once flag, check-box
// state images (a click sends NM_CLICK, then the box toggles; Space toggles
// the selected item's box), and the notifications TVN_SELCHANGING (may
// refuse), TVN_SELCHANGED, TVN_ITEMEXPANDING (may refuse), TVN_ITEMEXPANDED
// and TVN_DELETEITEM.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/ImageList.h"
#include "platform/mfc/Wnd.h"

namespace qiro::mfc {

constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_DROPHILITED = 0x0008;
constexpr UINT TVIS_BOLD = 0x0010;
constexpr UINT TVIS_EXPANDED = 0x0020;
constexpr UINT TVIS_EXPANDEDONCE = 0x0040;
constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }

constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;

inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(intptr_t(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(intptr_t(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(intptr_t(-0x0FFFE));

constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
constexpr UINT TVE_TOGGLE = 0x0003;
constexpr UINT TVE_COLLAPSERESET = 0x8000;

constexpr UINT TVGN_ROOT = 0x0000;
constexpr UINT TVGN_NEXT = 0x0001;
constexpr UINT TVGN_PREVIOUS = 0x0002;
constexpr UINT TVGN_PARENT = 0x0003;
constexpr UINT TVGN_CHILD = 0x0004;
constexpr UINT TVGN_DROPHILITE = 0x0008;
constexpr UINT TVGN_CARET = 0x0009;

constexpr UINT TVC_UNKNOWN = 0x0000;
constexpr UINT TVC_BYMOUSE = 0x0001;
constexpr UINT TVC_BYKEYBOARD = 0x0002;

constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;

constexpr int TVSIL_NORMAL = 0;
constexpr int TVSIL_STATE = 2;

struct TVITEM {
  UINT mask = 0;
  HTREEITEM hItem = nullptr;
  UINT state = 0;
  UINT stateMask = 0;
  LPWSTR pszText = nullptr;
  int cchTextMax = 0;
  int iImage = 0;
  int iSelectedImage = 0;
  int cChildren = 0;
  LPARAM lParam = 0;
};

struct TVINSERTSTRUCT {
  HTREEITEM hParent = nullptr;
  HTREEITEM hInsertAfter = nullptr;
  TVITEM item;
};

struct NMTREEVIEW {
  NMHDR hdr;
  UINT action = 0;
  TVITEM itemOld;
  TVITEM itemNew;
  POINT ptDrag;
};

struct NMTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey = 0;
  UINT flags = 0;
};

// One item of the tree (the handle).
struct TreeItemData {
  TreeItemData* parent = nullptr;
  std::vector<TreeItemData*> children;  // owned
  std::u16string text;
  int image = 0;
  int selectedImage = 0;
  UINT state = 0;
  int childrenMarker = 0;  // cChildren: 1 shows a button before children exist
  LPARAM data = 0;
};

// What the view of a tree is told (the wx binding mirrors the items).
class TreeView {
 public:
  virtual ~TreeView() = default;
  virtual void Inserted(HTREEITEM item) = 0;
  virtual void Deleting(HTREEITEM item) = 0;  // before the item and its children go
  virtual void Changed(HTREEITEM item) = 0;   // text, images, state, marker
  virtual void Expanded(HTREEITEM item, bool expanded) = 0;
  virtual void Selected(HTREEITEM item) = 0;
  virtual void EnsureVisible(HTREEITEM item) = 0;
  virtual void ImagesChanged() = 0;
  // Hit test at a point of the tree's client area (TVHT_* in `flags`).
  virtual HTREEITEM HitTest(POINT point, UINT* flags) = 0;
};

class CTreeCtrl : public CWnd {
 public:
  // A tree whose window still exists destroys it (see WM_DESTROY below).
  ~CTreeCtrl() override;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // WM_DESTROY deletes all items as DeleteAllItems does (TVN_DELETEITEM for
  // each, children first, and the deletion hook), so owners free their item
  // data when the tree or its parent window is destroyed.
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  HTREEITEM InsertItem(const TVINSERTSTRUCT* insert);
  HTREEITEM InsertItem(UINT mask, LPCWSTR text, int image, int selectedImage, UINT state, UINT stateMask, LPARAM data,
                       HTREEITEM parent, HTREEITEM after);
  HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(LPCWSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  // TVN_DELETEITEM for every item that goes (children before their parent).
  BOOL DeleteItem(HTREEITEM item);
  BOOL DeleteAllItems();

  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
  HTREEITEM GetSelectedItem() const;
  HTREEITEM GetDropHilightItem() const;
  BOOL ItemHasChildren(HTREEITEM item) const;
  UINT GetCount() const;

  CString GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, LPCWSTR text);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  UINT GetItemState(HTREEITEM item, UINT mask) const;
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
  BOOL GetItem(TVITEM* item) const;
  BOOL SetItem(const TVITEM* item);
  BOOL GetCheck(HTREEITEM item) const;
  BOOL SetCheck(HTREEITEM item, BOOL check = TRUE);

  // TVN_SELCHANGING (a nonzero answer keeps the old selection), then
  // TVN_SELCHANGED.
  BOOL SelectItem(HTREEITEM item);
  BOOL Select(HTREEITEM item, UINT code);
  BOOL SelectDropTarget(HTREEITEM item);
  // The first expansion sends TVN_ITEMEXPANDING (may refuse) and
  // TVN_ITEMEXPANDED and sets TVIS_EXPANDEDONCE; later expansions by the
  // program send nothing. TVE_COLLAPSERESET also drops the children.
  BOOL Expand(HTREEITEM item, UINT code);
  BOOL EnsureVisible(HTREEITEM item);
  HTREEITEM HitTest(POINT point, UINT* flags = nullptr);

  CImageList* SetImageList(CImageList* list, int which);
  HIMAGELIST GetImageList(int which) const;

  // Called when an item goes, after TVN_DELETEITEM (owned item data).
  void SetDeleteHook(std::function<void(HTREEITEM item, LPARAM data)> hook);

  // ---- what the user does (the binding; tests drive them) ----
  // A click on an item; on its check box: NM_CLICK (the hit test answers
  // TVHT_ONITEMSTATEICON), then the box toggles.
  void UserClick(HTREEITEM item, bool onStateIcon);
  void UserRightClick(HTREEITEM item);
  void UserDoubleClick(HTREEITEM item);
  // A selection by the user: TVN_SELCHANGING / TVN_SELCHANGED (with
  // TVS_SINGLEEXPAND the new item expands, the old one collapses). The two
  // halves serve a toolkit that asks first and reports after.
  BOOL UserSelect(HTREEITEM item, UINT action = TVC_BYMOUSE);
  BOOL UserSelectionChanging(HTREEITEM item, UINT action);
  void UserSelectionChanged(HTREEITEM item, UINT action);
  // Expanding or collapsing by the user: always notified; FALSE when refused.
  BOOL UserExpand(HTREEITEM item, bool expand);
  BOOL UserExpanding(HTREEITEM item, bool expand);
  void UserExpanded(HTREEITEM item, bool expand);
  // A key on the selected item: Space toggles its check box, then
  // TVN_KEYDOWN.
  void UserKey(UINT vk);

  // The view of the binding.
  void SetView(TreeView* view);

 private:
  struct Model;
  Model& M() const;
  LRESULT Notify(UINT code, UINT action, HTREEITEM oldItem, HTREEITEM newItem);
  void Changed(HTREEITEM item);
  // Notifies and frees `item` and its subtree; the caller unlinks `item`.
  void DeleteTree(HTREEITEM item);
  void DeleteTopItems();
  bool Valid(HTREEITEM item) const;
  void ToggleCheck(HTREEITEM item);
  void SetExpandedState(HTREEITEM item, bool expand, bool reset);
};

}  // namespace qiro::mfc
