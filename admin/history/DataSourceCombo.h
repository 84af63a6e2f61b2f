// The view of the database library's data-source chooser: a combo box that
// shows the chooser's list model (its "window object") and hands the chosen
// entry back to it.
#pragma once

#include "common/gis/GisDatabase.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/Controls.h"

namespace qiro::admin {

class CDataSourceCombo : public mfc::CComboBox {
 public:
  // The chooser's window object; one that is no list model shows nothing.
  void Bind(IUnknown* window);
  // The model's entries and selection into the box.
  void ShowSources();
  // The box's selection into the model (a choice of the user).
  void StoreSelection();

  // A selection set by the program reaches the model at once.
  mfc::LRESULT WindowProc(mfc::UINT msg, mfc::WPARAM wParam, mfc::LPARAM lParam) override;

 private:
  com::ComPtr<IDataSourceChooser> m_model;
};

// With exactly one entry, or entries and none selected, selects the first;
// the box is enabled only when there is something to choose.
void SelectDefaultSource(mfc::CComboBox& combo);

}  // namespace qiro::admin
