// The page of a layer's history folder ("OPCHistory"): whether the service
// appends history rows, and into which database, query and fields, chosen
// from lists read live from the open layer; "Создать..." makes a new history
// database, "Очистить" drops the binding.
#pragma once

#include <functional>

#include "admin/pages/GridPropertyPage.h"
#include "common/doc/ConfigNode.h"
#include "common/gis/GisMap.h"
#include "platform/mfc/Controls.h"

namespace qiro::admin {

class CTreeItemOPCFolder;

class CPpgOPCHistory : public CGridPropertyPage {
 public:
  CPpgOPCHistory();
  mfc::BOOL SetItem(CTreeItem* item) override;
  void DoDataExchange(mfc::CDataExchange* dx) override;
  // The grid stretched, the separator across, "Очистить" on the right.
  void SetupLayout() override;

  // How "Создать..." shows the history database dialog for an open layer;
  // tests replace it (null restores the dialog).
  using CreateBaseDialog = std::function<mfc::INT_PTR(ILayer* layer)>;
  static void SetCreateBaseDialog(CreateBaseDialog dialog);

 protected:
  void OnBnClickedCreateBase();
  void OnBnClickedClear();
  void OnBnClickedWriteHistory();
  void OnGridDropDown(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnGridValueChanged(mfc::NMHDR* hdr, mfc::LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  // The bound element when it is "OPCHistory", else null.
  ConfigNode* HistoryElement() const;
  // The layer while it is open, else null.
  ILayer* OpenLayer() const;
  void FillGrid();
  // The box's state into WriteHistory; the frame is marked when it changed.
  void StoreWriteHistoryBox();

  CTreeItemOPCFolder* m_pFolder = nullptr;
  mfc::CButton m_checkWrite;
};

}  // namespace qiro::admin
