/*
 * Keeps a wxListCtrl in step with the CListCtrl that owns the rows. Row changes arrive through the
 * ListView calls and are copied to the control; selection and activation by the user travel back
 * through HandleEvent. The control also sends selection events for changes made by code, so a
 * counter mutes the handlers while the peer itself is writing.
 */
#include "src/wx/WxList.h"

#include "platform/mfc/Gdi.h"
#include "platform/mfc/WxBinding.h"
#include "src/wx/WxImages.h"

#include <wx/imaglist.h>
#include <wx/listctrl.h>

namespace qiro::mfc::wxb {

namespace {

class WxListPeer : public WxPeer, public ListView {
 public:
  WxListPeer(CWnd* owner, wxListCtrl* list) : WxPeer(owner, list, ControlKind::ListView), list_(list) {
    On(wxEVT_LIST_ITEM_SELECTED, [](WxPeer* self, wxListEvent& e) { Of(self)->OnSelection(e, true); });
    On(wxEVT_LIST_ITEM_DESELECTED, [](WxPeer* self, wxListEvent& e) { Of(self)->OnSelection(e, false); });
    On(wxEVT_LIST_ITEM_ACTIVATED, [](WxPeer* self, wxListEvent& e) {
      auto* peer = Of(self);
      CListCtrl* l = peer->List();
      if (!l || peer->quiet_) return;
      long index = e.GetIndex();
      HandleEvent([&] { l->UserDoubleClick(int(index)); });
    });
    // The peer registers as the view first, then copies the rows the list already holds.
    if (CListCtrl* l = List()) {
      l->SetView(this);
      Reset();
    }
  }
  // Unhooks the view so that the list does not call a destroyed peer.
  ~WxListPeer() override {
    if (CListCtrl* l = List()) l->SetView(nullptr);
  }

  // Rebuilds everything from the list. In report view the column has to exist before rows go in,
  // and the images are attached before the rows that refer to them by index.
  void Reset() override {
    CListCtrl* l = List();
    if (!l || !Window()) return;
    Quiet q(this);
    list_->DeleteAllItems();
    if (list_->InReportView() && list_->GetColumnCount() == 0) {
      int width = l->GetColumnWidth(0);
      list_->InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, width > 0 ? width : 2000);
    }
    HIMAGELIST small = l->GetImageList(LVSIL_SMALL);
    if (small && !small->images.empty()) {
      auto* images = new wxImageList(ScaleForDpi(small->cx, ScreenDpi()), ScaleForDpi(small->cy, ScreenDpi()), true,
                                     int(small->images.size()));
      for (const auto& picture : small->images) images->Add(PictureToWx(picture));
      // AssignImageList passes ownership to the control, so `images` is not deleted here.
      list_->AssignImageList(images, wxIMAGE_LIST_SMALL);
    }
    for (int i = 0; i < l->GetItemCount(); ++i) Inserted(i);
  }
  // The row must already be in Rows() at this index, since its text and image are read from there.
  void Inserted(int row) override {
    CListCtrl* l = List();
    if (!l || !Window()) return;
    Quiet q(this);
    const auto& r = l->Rows()[size_t(row)];
    list_->InsertItem(row, ToWx(r.text), r.image);
    Apply(row);
  }
  void Deleted(int row) override {
    if (!Window()) return;
    Quiet q(this);
    list_->DeleteItem(row);
  }
  void Changed(int row) override {
    if (!Window()) return;
    Quiet q(this);
    Apply(row);
  }
  void EnsureVisible(int row) override {
    if (Window()) list_->EnsureVisible(row);
  }

 private:
  // Counts instead of setting a flag because the scopes nest: Reset raises it to 1 and each
  // Inserted to 2 and back to 1. A flag would be cleared after the first row, and the rest would
  // be reported as user selections.
  struct Quiet {
    explicit Quiet(WxListPeer* p) : peer(p) { ++peer->quiet_; }
    ~Quiet() { --peer->quiet_; }
    WxListPeer* peer;
  };
  static WxListPeer* Of(WxPeer* self) { return static_cast<WxListPeer*>(self); }
  CListCtrl* List() const { return dynamic_cast<CListCtrl*>(Owner()); }
  // Pushes text, image and selection of one row; a row the control does not have is ignored.
  void Apply(int row) {
    CListCtrl* l = List();
    if (!l || row < 0 || row >= list_->GetItemCount()) return;
    const auto& r = l->Rows()[size_t(row)];
    list_->SetItemText(row, ToWx(r.text));
    list_->SetItemImage(row, r.image);
    list_->SetItemState(row, (r.state & LVIS_SELECTED) ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  }
  void OnSelection(wxListEvent& e, bool selected) {
    CListCtrl* l = List();
    if (!l || quiet_) return;
    long index = e.GetIndex();
    HandleEvent([&] {
      if (selected) {
        l->UserSelect(int(index));
      } else if (l->GetItemState(int(index), LVIS_SELECTED)) {
        l->SetItemState(int(index), 0, LVIS_SELECTED);
      }
    });
  }

  wxListCtrl* list_;
  int quiet_ = 0;
};

}  // namespace

std::unique_ptr<WindowPeer> MakeListPeer(CWnd* wnd, wxListCtrl* list) {
  return std::make_unique<WxListPeer>(wnd, list);
}

}  // namespace qiro::mfc::wxb
