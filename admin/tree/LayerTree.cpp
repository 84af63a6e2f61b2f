/*
 * Loads and stores a layer's OPC configuration and builds the tree items below the layer from it.
 * ReadLayerDocument has to succeed before InsertLayerFolders, which hands its new servers folder
 * to FillServerFolder, and that calls InsertTagItem for the tags. The records keep bare pointers
 * into the layer's document, so the items have to go before that document does. The read and the
 * write both pass storedBytes on, and LayerDocumentChangedInLayer compares a fresh read with it.
 */
#include "admin/tree/LayerTree.h"

#include <memory>

#include "admin/tree/TreeModel.h"
#include "common/layercfg/LayerOpcItem.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/com/ComError.h"
#include "platform/text/Text.h"

namespace qiro::admin {

using mfc::CTreeCtrl;
using mfc::HTREEITEM;

namespace {

std::u16string ErrorText(const com::ComError& e) {
  std::u16string text = e.ErrorMessage();
  if (!e.Description().empty()) text += u": " + e.Description();
  return text;
}

LayerDocumentProblem ProblemOf(const LayerOpcLoad& load) {
  if (load.loaded) return LayerDocumentProblem::None;
  if (load.tooLarge) return LayerDocumentProblem::TooLarge;
  if (load.tooDeep) return LayerDocumentProblem::TooDeep;
  return LayerDocumentProblem::NotRead;
}

void SetChildrenMarker(CTreeCtrl& tree, HTREEITEM item, bool children) {
  mfc::TVITEM marker;
  // The mask limits the change to cChildren, so the lParam that owns the record stays untouched.
  marker.mask = mfc::TVIF_HANDLE | mfc::TVIF_CHILDREN;
  marker.hItem = item;
  marker.cChildren = children ? 1 : 0;
  tree.SetItem(&marker);
}

}  // namespace

LayerDocumentRead ReadLayerDocument(CTreeItemLayer& layer) {
  LayerDocumentRead read;
  // IsOpen() is true from here on, so a failure of either kind has to bring back -1 below.
  layer.highestTagId = 0;
  try {
    read.problem =
        ProblemOf(LoadLayerOpcItem(layer.layer.Get(), layer.document, layer.highestTagId, &layer.storedBytes));
  } catch (const com::ComError& e) {
    read.problem = LayerDocumentProblem::LayerFailed;
    read.error = ErrorText(e);
  }
  if (!read.Loaded()) {
    layer.layer.Reset();
    layer.document.reset();
    layer.highestTagId = -1;
  }
  return read;
}

LayerDocumentWrite WriteLayerDocument(CTreeItemLayer& layer) {
  LayerDocumentWrite write;
  try {
    // A throw skips the assignment, so saved stays false and error gets the text. An unconfirmed
    // write leaves error empty.
    write.saved = SaveLayerOpcItem(layer.layer.Get(), layer.document.get(), &layer.storedBytes);
  } catch (const com::ComError& e) {
    write.error = ErrorText(e);
  }
  return write;
}

bool LayerDocumentChangedInLayer(CTreeItemLayer& layer) {
  if (!layer.layer) return false;
  try {
    const LayerItemContent now = ReadLayerItem(layer.layer.Get(), kLayerOpcItemName);
    // Raw bytes are compared, so a mere difference in layout also counts as a change.
    return now.status == LayerItemRead::Read && !now.bytes.empty() && now.bytes != layer.storedBytes;
  } catch (const com::ComError&) {
    return false;  // the write that follows meets the same failure and says it
  }
}

LayerFolderItems InsertLayerFolders(CTreeCtrl& tree, HTREEITEM layerItem, CTreeItemLayer& layer,
                                    const std::u16string& serversText, const std::u16string& historyText) {
  LayerFolderItems items;
  // Without a root both folders are still inserted, bound to null, and the servers folder stays
  // unfilled.
  ConfigNode* opc = FindLayerOpcRoot(layer.document.get());
  items.servers = InsertRecordItem(tree, layerItem,
                                   std::make_unique<CTreeItemOPCFolder>(kTreeServerFolder, serversText, &layer, opc),
                                   kImageFolder, kImageFolderOpen, true);
  if (items.servers) items.tags = FillServerFolder(tree, items.servers);
  ConfigNode* history = opc ? opc->FindChild(kFindElements, layeropc::kOPCHistory) : nullptr;
  items.history = InsertRecordItem(tree, layerItem,
                                   std::make_unique<CTreeItemOPCFolder>(kTreeHistory, historyText, &layer, history),
                                   kImageHistory, kImageHistory, false);
  return items;
}

int FillServerFolder(CTreeCtrl& tree, HTREEITEM folderItem) {
  CTreeItem* record = RecordOf(tree, folderItem);
  if (!record || record->kind != kTreeServerFolder) return 0;
  auto* folder = static_cast<CTreeItemOPCFolder*>(record);
  // A repeated call leaves the items alone and gives 0, not the number of tags already there.
  if (folder->filled) return 0;
  while (HTREEITEM child = tree.GetChildItem(folderItem)) tree.DeleteItem(child);
  // The Win32 tree view stops sending expand notifications for an item once this state is set;
  // clearing it lets the emptied folder announce its next expansion.
  tree.SetItemState(folderItem, 0, mfc::TVIS_EXPANDEDONCE);
  if (!folder->element) return 0;
  int tags = 0;
  for (ConfigNode* e = folder->element->firstChild; e; e = e->nextSibling) {
    if (!IsServerElement(e)) continue;
    HTREEITEM server = InsertRecordItem(tree, folderItem,
                                        std::make_unique<CTreeItemOPCServer>(ServerItemText(e), folder, folderItem, e),
                                        kImageFolder, kImageFolderOpen, false);
    if (!server) continue;
    for (ConfigNode* tag = e->firstChild; tag; tag = tag->nextSibling)
      if (IsTagElement(tag) && InsertTagItem(tree, server, tag)) ++tags;
    // The server went in without a marker and gets one if a child was really placed, so a server
    // without tags is not shown as expandable.
    SetChildrenMarker(tree, server, tree.GetChildItem(server) != nullptr);
  }
  SetChildrenMarker(tree, folderItem, true);
  folder->filled = 1;
  return tags;
}

HTREEITEM InsertTagItem(CTreeCtrl& tree, HTREEITEM serverItem, ConfigNode* tag) {
  auto* server = static_cast<CTreeItemOPCServer*>(RecordOf(tree, serverItem));
  HTREEITEM parent = serverItem;
  if (const char16_t* folder = tag->GetAttribute(layeropc::kBrowseFolder); folder && *folder)
    parent = FindOrAddFolderPath(tree, serverItem, folder);
  const bool array = text::EqualsNoCase(tag->GetName(), layeropc::kOPCDAArrayTag);
  HTREEITEM item =
      InsertRecordItem(tree, parent, std::make_unique<CTreeItemOPCTag>(TagItemText(tag), server, parent, tag),
                       kImageTag, kImageTag, array);
  if (array && item) {
    // An element hangs below the array item but keeps the server record as its serverItem.
    // Elements are not counted: an array tag with 8 of them adds 1 to FillServerFolder's result.
    for (ConfigNode* e = tag->firstChild; e; e = e->nextSibling) {
      if (e->kind != kConfigElement || !text::EqualsNoCase(e->GetName(), layeropc::kOPCDAArrayElem)) continue;
      InsertRecordItem(tree, item, std::make_unique<CTreeItemOPCTag>(TagItemText(e), server, item, e), kImageTag,
                       kImageTag, false);
    }
  }
  return item;
}

}  // namespace qiro::admin
