// CTreePropertyPage: the base of the pages shown beside the configuration
// tree. The frame constructs a page with its template id, hands it the tree
// item with SetItem and creates it as a child dialog of the page area. The
// base gives every page the light page colour, a resizing layout, idle
// updates of its buttons and an optional quick filter (edit 57636 with the
// clear button 57640), whose text reaches RefreshContent 300 ms after the
// last keystroke.
#pragma once

#include "platform/mfc/CString.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/Gdi.h"
#include "platform/mfc/ListCtrl.h"
#include "platform/mfc/WindowLayout.h"

namespace qiro::admin {

struct CTreeItem;

// Control ids and the timer of the quick filter; the timer has the edit's id.
inline constexpr int kFilterEditId = 57636;
inline constexpr int kFilterClearId = 57640;
inline constexpr mfc::UINT_PTR kFilterTimerId = 57636;
inline constexpr mfc::UINT kFilterDelayMs = 300;
// Bitmaps whose first image marks the filter's label and its clear button.
inline constexpr mfc::UINT kFilterLabelBitmap = 103;
inline constexpr mfc::UINT kFilterClearBitmap = 102;
// The control id a page gets in the page area.
inline constexpr int kPageControlId = 0xE900;

// The page colour: per channel (7 x highlight + 3 x face) / 10, rounded down.
mfc::COLORREF PageBackgroundColour(mfc::COLORREF face, mfc::COLORREF highlight);
// Of the current system colours.
mfc::COLORREF PageBackgroundColour();

class CTreePropertyPage : public mfc::CPropertyPage {
 public:
  explicit CTreePropertyPage(mfc::UINT templateId);
  ~CTreePropertyPage() override;

  // Stores the item (not owned); the frame creates the window only on TRUE.
  virtual mfc::BOOL SetItem(CTreeItem* item);
  CTreeItem* GetItem() const { return m_pItem; }

  // Anchors of the page's controls in its layout; empty in the base.
  virtual void SetupLayout() {}
  // Icons of the filter's label and clear button, when the page has a filter.
  virtual void InitFilterControls();
  // Reloads what the page shows (the filter text changed); empty in the base.
  virtual void RefreshContent() {}
  // Selects every row of `list`. No page calls it: it stays as a service of
  // the base for pages with lists.
  virtual void SelectAllItems(mfc::CListCtrl* list);

  mfc::BOOL OnInitDialog() override;
  // Escape in the filter edit clears the filter and is consumed.
  mfc::BOOL PreTranslateMessage(mfc::MSG* msg) override;

  const mfc::CString& GetFilterText() const { return m_strFilter; }
  mfc::COLORREF GetBackgroundColour() const { return m_clrBackground; }
  // A message to the top-level frame (0 without one).
  mfc::LRESULT SendToFrame(mfc::UINT msg, mfc::WPARAM wParam, mfc::LPARAM lParam);
  // Sets the modified flag of the frame the page is shown in.
  void SetFrameModified();
  mfc::CDWindowLayout& GetLayout() { return m_layout; }

 protected:
  int OnCreate(mfc::LPCREATESTRUCT cs);
  mfc::LRESULT OnIdleUpdateCmdUI(mfc::WPARAM, mfc::LPARAM);
  void OnSize(mfc::UINT type, int cx, int cy);
  void OnTimer(mfc::UINT_PTR id);
  void OnFilterChange();
  void OnClearFilter();
  void OnUpdateClearFilter(mfc::CCmdUI* ui);
  // The page colour on the whole client area.
  mfc::BOOL OnEraseBkgnd(mfc::CDC* dc);
  // Buttons, labels and read-only edits drawn on the page colour.
  mfc::HBRUSH OnCtlColor(mfc::CDC* dc, mfc::CWnd* wnd, mfc::UINT ctlColor);
  DECLARE_MESSAGE_MAP()

  CTreeItem* m_pItem = nullptr;
  mfc::CDWindowLayout m_layout;
  mfc::CString m_strFilter;
  mfc::COLORREF m_clrBackground = 0;
  mfc::CBrush m_brBackground;

 private:
  // Empties the filter text and its edit, then RefreshContent.
  void ClearFilter();
  mfc::CWnd* FilterEdit() const { return GetDlgItem(kFilterEditId); }
  // The brush of the current page colour, made anew when the colour changed.
  mfc::CBrush& BackgroundBrush();

  // Icons given to the filter's controls; they do not own them.
  mfc::HICON m_hFilterLabelIcon = nullptr;
  mfc::HICON m_hFilterClearIcon = nullptr;
};

}  // namespace qiro::admin
