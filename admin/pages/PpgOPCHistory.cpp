/*
 * Edits the history binding held by a layer's folder item, through a grid and one check box. The
 * handlers ask HistoryElement() and OpenLayer() anew each time instead of keeping their results,
 * so a layer that has closed while the page is shown simply yields null. Loading fills both
 * controls from the element. Clearing and the check box need only the element, while the drop-down
 * lists and cell edits also need the open layer.
 */
#include "admin/pages/PpgOPCHistory.h"

#include "admin/history/OPCHistoryAddBaseDlg.h"
#include "admin/pages/HistorySettings.h"
#include "admin/res/HistoryDialogs.h"
#include "admin/res/PageDialogs.h"
#include "admin/tree/TreeItem.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/mfc/Constants.h"

namespace qiro::admin {

using namespace mfc;

namespace {

CPpgOPCHistory::CreateBaseDialog& CreateBaseSeam() {
  // Built on first use, so the default is in place before a caller reads or replaces it.
  static CPpgOPCHistory::CreateBaseDialog dialog = RunHistoryAddBaseDialog;
  return dialog;
}

}  // namespace

BEGIN_MESSAGE_MAP(CPpgOPCHistory, CGridPropertyPage)
  ON_BN_CLICKED(IDC_HISTORY_CREATE, &CPpgOPCHistory::OnBnClickedCreateBase)
  ON_BN_CLICKED(IDC_HISTORY_CLEAR, &CPpgOPCHistory::OnBnClickedClear)
  ON_BN_CLICKED(IDC_HISTORY_WRITE, &CPpgOPCHistory::OnBnClickedWriteHistory)
  ON_NOTIFY(GridNotifyDropDown, kGridControlId, &CPpgOPCHistory::OnGridDropDown)
  ON_NOTIFY(GridNotifyEndEdit, kGridControlId, &CPpgOPCHistory::OnGridValueChanged)
END_MESSAGE_MAP()

CPpgOPCHistory::CPpgOPCHistory() : CGridPropertyPage(IDD_PPG_OPC_HISTORY) {}

void CPpgOPCHistory::SetCreateBaseDialog(CreateBaseDialog dialog) {
  CreateBaseSeam() = dialog ? std::move(dialog) : RunHistoryAddBaseDialog;
}

BOOL CPpgOPCHistory::SetItem(CTreeItem* item) {
  // The kind is tested before the static_cast. For null or another kind the folder is null, and
  // HistoryElement() and OpenLayer() then both give null.
  m_pFolder = item && item->kind == kTreeHistory ? static_cast<CTreeItemOPCFolder*>(item) : nullptr;
  return CGridPropertyPage::SetItem(item);
}

ConfigNode* CPpgOPCHistory::HistoryElement() const {
  ConfigNode* element = m_pFolder ? m_pFolder->element : nullptr;
  return IsHistoryElement(element) ? element : nullptr;
}

ILayer* CPpgOPCHistory::OpenLayer() const {
  CTreeItemLayer* layer = m_pFolder ? m_pFolder->layerItem : nullptr;
  // A borrowed pointer: the tree item keeps the layer, and no method here stores the result.
  return layer && layer->IsOpen() ? layer->layer.Get() : nullptr;
}

void CPpgOPCHistory::DoDataExchange(CDataExchange* dx) {
  CGridPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_HISTORY_WRITE, m_checkWrite);
  if (!dx->m_bSaveAndValidate) {
    if (ConfigNode* element = HistoryElement())
      m_checkWrite.SetCheck(element->GetAttributeInt(layeropc::kWriteHistory, 0) ? BST_CHECKED : BST_UNCHECKED);
    FillGrid();
  } else {
    StoreWriteHistoryBox();
  }
}

void CPpgOPCHistory::SetupLayout() {
  AnchorGridAndSeparator();
  m_layout.SetAnchor(IDC_HISTORY_CLEAR, LAYOUT_RIGHT);
}

void CPpgOPCHistory::FillGrid() {
  if (m_grid) FillHistoryGrid(*m_grid, HistoryElement(), OpenLayer());
}

// Stored at once, so that a save or the end of the program right after
// the click keeps it.
void CPpgOPCHistory::OnBnClickedWriteHistory() { StoreWriteHistoryBox(); }

void CPpgOPCHistory::StoreWriteHistoryBox() {
  ConfigNode* element = HistoryElement();
  // StoreWriteHistory() comes last because it writes: the element and the box's window must exist
  // first. Its answer keeps an unchanged box from marking the frame.
  if (element && m_checkWrite.GetSafeHwnd() && StoreWriteHistory(*element, m_checkWrite.GetCheck() == BST_CHECKED))
    SetFrameModified();
}

void CPpgOPCHistory::OnBnClickedCreateBase() {
  if (!HistoryElement()) return;
  if (ILayer* layer = OpenLayer()) CreateBaseSeam()(layer);
}

void CPpgOPCHistory::OnBnClickedClear() {
  ConfigNode* element = HistoryElement();
  if (!element) return;
  ClearHistorySettings(*element);
  // The cleared binding is an edit like any other: saving keeps it.
  SetFrameModified();
  if (m_grid) {
    // The old rows go first, so that FillGrid() starts from an empty grid.
    m_grid->SetRowCount(0);
    FillGrid();
  }
}

void CPpgOPCHistory::OnGridDropDown(NMHDR* hdr, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<GridNotifyInfo*>(hdr);
  ::qiro::mfc::SendMessageW(info->list, CB_RESETCONTENT);
  ILayer* layer = OpenLayer();
  // The list is already emptied here, so with the layer closed it opens blank instead of showing
  // entries from an earlier row.
  if (!HistoryElement() || !layer || !m_grid) return;
  for (const std::u16string& entry : HistoryListEntries(*m_grid, info->row, *layer))
    ::qiro::mfc::SendMessageW(info->list, CB_ADDSTRING, 0, LPARAM(entry.c_str()));
}

void CPpgOPCHistory::OnGridValueChanged(NMHDR* hdr, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<GridNotifyInfo*>(hdr);
  ConfigNode* element = HistoryElement();
  ILayer* layer = OpenLayer();
  // Only column 1 holds values. An edit made while the layer is closed is not stored.
  if (info->column != 1 || !element || !layer || !m_grid) return;
  if (StoreHistoryCell(*m_grid, info->row, *element, *layer)) SetFrameModified();
}

}  // namespace qiro::admin
