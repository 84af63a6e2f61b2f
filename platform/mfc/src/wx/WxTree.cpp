/*
 * Keeps a wxTreeCtrl in step with the items of a CTreeCtrl and carries the user's actions back to
 * it. Changes in the control arrive through the TreeView overrides, which find the wx item in ids_
 * and copy the item's state onto it with Apply. wx events go the other way: the handlers bound in
 * the constructor turn the wx item into an HTREEITEM through its ItemRef and call the control's
 * User functions. Both paths share quiet_, so that a change made by the program does not come back
 * as the user's. Parents must be inserted before their children.
 */
#include "src/wx/WxTree.h"

#include "platform/mfc/Gdi.h"
#include "platform/mfc/WxBinding.h"
#include "src/wx/WxImages.h"

#include <unordered_map>

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/treectrl.h>

namespace qiro::mfc::wxb {

namespace {

// The way back from a wx item to the control's item. The wx tree owns this object and deletes it
// with its item; the HTREEITEM is only borrowed.
struct ItemRef : wxTreeItemData {
  explicit ItemRef(HTREEITEM h) : item(h) {}
  HTREEITEM item;
};

// The check boxes of trees without a state image list of their own.
wxImageList* CheckBoxImages(wxWindow* window) {
  // The caller takes over the list. The order is unchecked, checked, undetermined, so state image
  // numbers 1, 2 and 3 of an item pick pictures 0, 1 and 2.
  auto* list = new wxImageList(16, 16, true, 3);
  for (int flags : {0, int(wxCONTROL_CHECKED), int(wxCONTROL_UNDETERMINED)}) {
    wxBitmap bitmap(16, 16);
    {
      // The inner block ends the DC before Add reads the bitmap, since a bitmap must not still be
      // selected into a memory DC when it is used elsewhere.
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(1, 1, 14, 14), flags);
    }
    list->Add(bitmap);
  }
  return list;
}

// Null for a missing or empty list, which lets ImagesChanged fall back to check boxes. Otherwise
// the caller takes over the new list, whose picture size is scaled to the screen's DPI.
wxImageList* ImagesOf(HIMAGELIST list) {
  if (!list || list->images.empty()) return nullptr;
  auto* out = new wxImageList(ScaleForDpi(list->cx, ScreenDpi()), ScaleForDpi(list->cy, ScreenDpi()), true,
                              int(list->images.size()));
  for (const auto& picture : list->images) out->Add(PictureToWx(picture));
  return out;
}

class WxTreePeer : public WxPeer, public TreeView {
 public:
  WxTreePeer(CWnd* owner, wxTreeCtrl* tree) : WxPeer(owner, tree, ControlKind::TreeView), tree_(tree) {
    // The root has no ItemRef and stands for "no item": ItemOf gives null for it, and items whose
    // parent is not in ids_ hang below it.
    root_ = tree_->AddRoot(wxString());
    On(wxEVT_TREE_SEL_CHANGING, [](WxPeer* self, wxTreeEvent& e) { Of(self)->OnSelChanging(e); });
    On(wxEVT_TREE_SEL_CHANGED, [](WxPeer* self, wxTreeEvent& e) { Of(self)->OnSelChanged(e); });
    On(wxEVT_TREE_ITEM_EXPANDING, [](WxPeer* self, wxTreeEvent& e) { Of(self)->OnExpanding(e, true); });
    On(wxEVT_TREE_ITEM_COLLAPSING, [](WxPeer* self, wxTreeEvent& e) { Of(self)->OnExpanding(e, false); });
    On(wxEVT_TREE_ITEM_EXPANDED, [](WxPeer* self, wxTreeEvent& e) { Of(self)->OnExpanded(e, true); });
    On(wxEVT_TREE_ITEM_COLLAPSED, [](WxPeer* self, wxTreeEvent& e) { Of(self)->OnExpanded(e, false); });
    On(wxEVT_TREE_STATE_IMAGE_CLICK, [](WxPeer* self, wxTreeEvent& e) {
      Of(self)->User([&](CTreeCtrl* t, HTREEITEM h) { t->UserClick(h, true); }, e);
    });
    On(wxEVT_TREE_ITEM_RIGHT_CLICK, [](WxPeer* self, wxTreeEvent& e) {
      Of(self)->User([&](CTreeCtrl* t, HTREEITEM h) { t->UserRightClick(h); }, e);
    });
    On(wxEVT_TREE_ITEM_ACTIVATED, [](WxPeer* self, wxTreeEvent& e) {
      Of(self)->User([&](CTreeCtrl* t, HTREEITEM h) { t->UserDoubleClick(h); }, e);
    });
    On(wxEVT_TREE_KEY_DOWN, [](WxPeer* self, wxTreeEvent& e) {
      // Only the space key goes to the control; the others are skipped so that wx still handles
      // them, arrow keys for example.
      UINT vk = e.GetKeyCode() == WXK_SPACE ? VK_SPACE : 0;
      auto* peer = Of(self);
      CTreeCtrl* t = peer->Tree();
      if (!t || !vk) {
        e.Skip();
        return;
      }
      HandleEvent([&] { t->UserKey(vk); });
    });
    if (CTreeCtrl* t = Tree()) {
      // Attached last, when root_ and the handlers are in place, because the control may call the
      // view from here on.
      t->SetView(this);
      ImagesChanged();
    }
  }
  ~WxTreePeer() override {
    if (CTreeCtrl* t = Tree()) t->SetView(nullptr);
  }

  // ---- TreeView ----
  void Inserted(HTREEITEM h) override {
    if (!Window()) return;
    wxTreeItemId parent = h->parent && ids_.count(h->parent) ? ids_[h->parent] : root_;
    auto& siblings = h->parent->children;
    // The control must have linked h into its parent's children before this call, as the wx
    // position is read from there: the third child gets index 2.
    size_t index = size_t(std::find(siblings.begin(), siblings.end(), h) - siblings.begin());
    Quiet q(this);
    wxTreeItemId id = tree_->InsertItem(parent, index, ToWx(h->text), h->image, h->selectedImage, new ItemRef(h));
    ids_[h] = id;
    Apply(h, id);
    if (parent != root_) tree_->SetItemHasChildren(parent, true);
  }
  void Deleting(HTREEITEM h) override {
    auto it = ids_.find(h);
    if (it == ids_.end() || !Window()) return;
    Quiet q(this);
    Forget(h);
    tree_->Delete(it->second);
  }
  void Changed(HTREEITEM h) override {
    auto it = ids_.find(h);
    if (it == ids_.end() || !Window()) return;
    Quiet q(this);
    Apply(h, it->second);
  }
  void Expanded(HTREEITEM h, bool expanded) override {
    auto it = ids_.find(h);
    if (it == ids_.end() || !Window()) return;
    Quiet q(this);
    if (expanded) {
      tree_->Expand(it->second);
    } else {
      tree_->Collapse(it->second);
    }
  }
  // An item without a wx counterpart, null included, clears the selection.
  void Selected(HTREEITEM h) override {
    if (!Window()) return;
    Quiet q(this);
    auto it = ids_.find(h);
    if (it == ids_.end()) {
      tree_->UnselectAll();
    } else {
      tree_->SelectItem(it->second);
    }
  }
  void EnsureVisible(HTREEITEM h) override {
    auto it = ids_.find(h);
    if (it == ids_.end() || !Window()) return;
    Quiet q(this);
    tree_->EnsureVisible(it->second);
  }
  void ImagesChanged() override {
    CTreeCtrl* t = Tree();
    if (!t || !Window()) return;
    if (wxImageList* normal = ImagesOf(t->GetImageList(TVSIL_NORMAL))) {
      tree_->AssignImageList(normal);
    }
    wxImageList* state = ImagesOf(t->GetImageList(TVSIL_STATE));
    // The control's own state pictures win; check boxes are drawn only when it has none and the
    // style asks for them.
    if (!state && (t->GetStyle() & TVS_CHECKBOXES)) state = CheckBoxImages(tree_);
    if (state) tree_->AssignStateImageList(state);
    // Must follow the assignment of the state list, because Apply leaves the state picture alone
    // while the tree has no such list.
    for (auto& [h, id] : ids_) Apply(h, id);
  }
  HTREEITEM HitTest(POINT point, UINT* flags) override {
    int wxFlags = 0;
    wxTreeItemId id = tree_->HitTest(wxPoint(point.x, point.y), wxFlags);
    UINT f = 0;
    if (wxFlags & wxTREE_HITTEST_ONITEMSTATEICON) f |= TVHT_ONITEMSTATEICON;
    if (wxFlags & wxTREE_HITTEST_ONITEMICON) f |= TVHT_ONITEMICON;
    if (wxFlags & wxTREE_HITTEST_ONITEMLABEL) f |= TVHT_ONITEMLABEL;
    if (wxFlags & wxTREE_HITTEST_ONITEMBUTTON) f |= TVHT_ONITEMBUTTON;
    // Reached when wx reports none of the four parts above, so the flags are never zero.
    if (!f) f = TVHT_NOWHERE;
    if (flags) *flags = f;
    return ItemOf(id);
  }

 private:
  // Silences the event handlers for the length of a scope. It counts instead of setting a flag, so
  // that an inner scope ending does not end the outer one.
  struct Quiet {
    explicit Quiet(WxTreePeer* p) : peer(p) { ++peer->quiet_; }
    ~Quiet() { --peer->quiet_; }
    WxTreePeer* peer;
  };

  static WxTreePeer* Of(WxPeer* self) { return static_cast<WxTreePeer*>(self); }
  CTreeCtrl* Tree() const { return dynamic_cast<CTreeCtrl*>(Owner()); }
  HTREEITEM ItemOf(const wxTreeItemId& id) const {
    if (!id.IsOk() || id == root_) return nullptr;
    auto* ref = dynamic_cast<ItemRef*>(tree_->GetItemData(id));
    return ref ? ref->item : nullptr;
  }
  // Goes through the whole subtree, because ids_ holds an entry for each descendant as well.
  void Forget(HTREEITEM h) {
    for (TreeItemData* c : h->children) Forget(c);
    ids_.erase(h);
  }
  void Apply(HTREEITEM h, const wxTreeItemId& id) {
    tree_->SetItemText(id, ToWx(h->text));
    tree_->SetItemImage(id, h->image, wxTreeItemIcon_Normal);
    tree_->SetItemImage(id, h->selectedImage, wxTreeItemIcon_Selected);
    tree_->SetItemBold(id, (h->state & TVIS_BOLD) != 0);
    tree_->SetItemDropHighlight(id, (h->state & TVIS_DROPHILITED) != 0);
    tree_->SetItemHasChildren(id, !h->children.empty() || h->childrenMarker != 0);
    // The state picture number sits in bits 12 to 15 and counts from 1, with 0 for none. A state
    // of 0x2000 gives 2, which is wx picture 1.
    UINT index = (h->state & TVIS_STATEIMAGEMASK) >> 12;
    if (tree_->GetStateImageList()) tree_->SetItemState(id, index ? int(index - 1) : wxTREE_ITEMSTATE_NONE);
  }
  // Runs f on the control and the event's item; does nothing without an item or while quiet_ is
  // raised.
  template <class F>
  void User(F f, wxTreeEvent& e) {
    CTreeCtrl* t = Tree();
    HTREEITEM h = ItemOf(e.GetItem());
    if (!t || !h || quiet_) return;
    HandleEvent([&] { f(t, h); });
  }
  void OnSelChanging(wxTreeEvent& e) {
    CTreeCtrl* t = Tree();
    if (!t || quiet_) return;
    bool allowed = true;
    // May be null, and is still passed on, unlike in the expand handlers, which need an item.
    HTREEITEM h = ItemOf(e.GetItem());
    HandleEvent([&] { allowed = t->UserSelectionChanging(h, TVC_BYMOUSE) != FALSE; });
    if (!allowed) e.Veto();
  }
  void OnSelChanged(wxTreeEvent& e) {
    CTreeCtrl* t = Tree();
    if (!t || quiet_) return;
    HTREEITEM h = ItemOf(e.GetItem());
    HandleEvent([&] { t->UserSelectionChanged(h, TVC_BYMOUSE); });
  }
  void OnExpanding(wxTreeEvent& e, bool expand) {
    CTreeCtrl* t = Tree();
    HTREEITEM h = ItemOf(e.GetItem());
    if (!t || !h || quiet_) return;
    bool allowed = true;
    HandleEvent([&] { allowed = t->UserExpanding(h, expand) != FALSE; });
    // The veto stops wx before the item changes, so no expanded or collapsed event follows a
    // refusal.
    if (!allowed) e.Veto();
  }
  void OnExpanded(wxTreeEvent& e, bool expand) {
    CTreeCtrl* t = Tree();
    HTREEITEM h = ItemOf(e.GetItem());
    if (!t || !h || quiet_) return;
    HandleEvent([&] { t->UserExpanded(h, expand); });
  }

  wxTreeCtrl* tree_;
  wxTreeItemId root_;
  std::unordered_map<HTREEITEM, wxTreeItemId> ids_;
  int quiet_ = 0;
};

}  // namespace

// wnd should be a CTreeCtrl: for another class Tree() is null, no view is attached and the tree's
// events are not passed on.
std::unique_ptr<WindowPeer> MakeTreePeer(CWnd* wnd, wxTreeCtrl* tree) {
  return std::make_unique<WxTreePeer>(wnd, tree);
}

}  // namespace qiro::mfc::wxb
