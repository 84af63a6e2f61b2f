// CDWindowLayout: moves and resizes the controls of a dialog or page when it
// is resized, by anchor flags set per control. A hook on the laid-out
// window; layout runs on WM_SIZE (restored or maximised only).
#pragma once

#include "platform/mfc/SubclassHook.h"

namespace qiro::mfc {

// Intrusive tree node: destroying a node unlinks it from its parent and
// destroys its children.
class tree {
 public:
  tree() = default;
  virtual ~tree();
  tree(const tree&) = delete;
  tree& operator=(const tree&) = delete;

  void AppendChild(tree* child);
  void Unlink();
  void DeleteChildren();

  tree* m_pParent = nullptr;
  tree* m_pFirstChild = nullptr;
  tree* m_pLastChild = nullptr;
  tree* m_pNext = nullptr;
  tree* m_pPrev = nullptr;
};

// Anchor flags.
constexpr WORD LAYOUT_LEFT = 0x01;
constexpr WORD LAYOUT_TOP = 0x02;
constexpr WORD LAYOUT_RIGHT = 0x04;
constexpr WORD LAYOUT_BOTTOM = 0x08;
constexpr WORD LAYOUT_CENTER_H = 0x10;
constexpr WORD LAYOUT_CENTER_V = 0x20;

// The new rectangle of a control (in its container's client coordinates)
// when its container goes from `oldSize` to `newSize`. `initial` is the
// control's rectangle at its first layout and `initialContainer` the
// container's size then (centring stays relative to it).
CRect AnchorRect(WORD flags, const CRect& current, const CRect& initial, CSize initialContainer, CSize oldSize,
                 CSize newSize);

class CDWindowLayout : public CSubclassHook {
 public:
  class CLayoutItem : public tree {
   public:
    HWND m_hWnd = nullptr;
    WORD m_nFlags = 0;
    // Used on the root only: limits of the laid-out window, 0 = none.
    int m_nMinWidth = 0;
    int m_nMaxWidth = 0;
    int m_nMinHeight = 0;
    int m_nMaxHeight = 0;
    // At the first layout, in the container's client coordinates; all
    // members the smallest int32 until then.
    RECT m_rcInitial{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};

    CLayoutItem* FirstChild() const { return static_cast<CLayoutItem*>(m_pFirstChild); }
    CLayoutItem* Next() const { return static_cast<CLayoutItem*>(m_pNext); }
    bool HasInitial() const { return m_rcInitial.left != INT32_MIN; }
  };

  CDWindowLayout() = default;
  ~CDWindowLayout() override;

  // Hooks and records the client size as initial and current size.
  BOOL HookWindow(CWnd* wnd) override;
  // The control's item, created when missing (flags 0); null when the
  // control is not a descendant of the laid-out window.
  CLayoutItem* GetItem(CWnd* control);
  // Shorthand: the control with `id` of the laid-out window gets `flags`.
  BOOL SetAnchor(int id, WORD flags);
  // Pushes the root's limits to the window (the toolkit's size hints).
  void SetLimits(int minWidth, int maxWidth, int minHeight, int maxHeight);
  void FreeItems() { m_root.DeleteChildren(); }

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  CLayoutItem m_root;
  CSize m_szCurrent;
  CSize m_szInitial;

 private:
  CLayoutItem* Find(const CLayoutItem* under, HWND hwnd) const;
  int CountLive(const CLayoutItem* under) const;
  void Layout(CSize newSize);
  void MoveItem(CLayoutItem* item, CSize containerInitial, CSize oldSize, CSize newSize);
  void ApplyLimits();
};

}  // namespace qiro::mfc
