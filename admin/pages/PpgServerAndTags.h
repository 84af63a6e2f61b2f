// The page of a server item and of a tag item (dialog 515): a grid of the
// server's connection values or of the tag's parameters, edited straight
// into the layer's OPC configuration, and the buttons that add tags from
// the server's browser, delete the tag or the server, test a tag, check the
// OPC UA tags against their server and clear an OPC UA tag's binding.
#pragma once

#include <functional>
#include <vector>

#include "admin/pages/GridPropertyPage.h"
#include "admin/pages/ServerTagsGrid.h"
#include "admin/pages/ServerTagsEdit.h"

namespace qiro::admin {

// The modal windows the page runs, owned by the page. Each chooser gets the
// server's ConnectionParams (null when it has none) and answers false when
// cancelled.
struct ServerTagsDialogs {
  std::function<bool(mfc::CWnd* page, const ConfigNode* params, std::vector<DATagChoice>& choices)> chooseDaTags;
  std::function<bool(mfc::CWnd* page, const ConfigNode* params, std::vector<UATagChoice>& choices)> chooseUaTags;
  std::function<bool(mfc::CWnd* page, const ConfigNode* params, std::vector<RestTagChoice>& choices)> chooseRestTags;
  // The test window of a tag of an OPC DA or OPC UA server.
  std::function<void(mfc::CWnd* page, ConfigNode* tag)> testTag;
  // The check of an OPC UA server's tags (tag null: all of them) against the server.
  std::function<void(mfc::CWnd* page, ConfigNode* server, ConfigNode* tag)> refreshUaTags;
};

// The program's windows; tests replace members and restore them.
ServerTagsDialogs& ServerTagsPageDialogs();

class CPpgOPCServerAndTags : public CGridPropertyPage {
 public:
  CPpgOPCServerAndTags();

  // Takes server items (kind 5) and tag items (kind 6).
  mfc::BOOL SetItem(CTreeItem* item) override;
  void DoDataExchange(mfc::CDataExchange* dx) override;
  mfc::BOOL OnInitDialog() override;
  void SetupLayout() override;
  // Fills the grid from the document again.
  void RefreshContent() override;

  // The element the grid shows: the server's ConnectionParams or the tag.
  ConfigNode* GetShownElement() const { return m_pShown; }

 protected:
  void OnContextMenu(mfc::CWnd* wnd, mfc::CPoint pos);
  void OnGridDropDown(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnGridValueChanged(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnGridButton(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnBnClickedAdd();
  void OnBnClickedDelete();
  void OnBnClickedTest();
  void OnBnClickedRefresh();
  void OnBnClickedClear();
  DECLARE_MESSAGE_MAP()

 private:
  const LayerStructureMap* Structure() const;
  const GridRowSpec* RowSpec(int row) const;
  int RowOf(GridField field) const;
  void LookUpObject();
  void ChooseFile(const GridRowSpec& row);
  // The error text of a failed GIS call, in the frame's log.
  void LogToFrame(const std::u16string& text);

  ConfigNode* m_pServer = nullptr;  // the server element
  ConfigNode* m_pTag = nullptr;     // the tag element of a tag item
  ConfigNode* m_pShown = nullptr;
  CTreeItemLayer* m_pLayerItem = nullptr;
  std::vector<GridRowSpec> m_rows;  // the rows the grid shows
};

}  // namespace qiro::admin
