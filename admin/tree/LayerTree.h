// An open layer's part of the configuration tree, without a window: its OPC
// configuration read from the layer, and the items built from it (the
// servers folder with its servers, browse folders and tags, the history
// folder). The frame adds the wait cursor, the selection and the messages.
#pragma once

#include <string>

#include "admin/tree/TreeItem.h"
#include "platform/mfc/Tree.h"

namespace qiro::admin {

// Why a layer's OPC configuration was not taken.
enum class LayerDocumentProblem {
  None,
  NotRead,      // no memory stream for the item
  TooLarge,     // larger than kLayerOpcItemMaxBytes
  TooDeep,      // elements nested deeper than kConfigMaxDepth
  LayerFailed,  // the layer's read raised an error
};

struct LayerDocumentRead {
  LayerDocumentProblem problem = LayerDocumentProblem::None;
  std::u16string error;  // LayerFailed: the error's text
  bool Loaded() const { return problem == LayerDocumentProblem::None; }
};

// Reads the layer's OPC configuration into `layer.document`, its tags
// numbered after 0 (`highestTagId`). When it cannot be read the item is
// closed again: no ILayer, no document, highest TagId -1.
LayerDocumentRead ReadLayerDocument(CTreeItemLayer& layer);

// Stores an open layer's OPC configuration in the layer. Not saved: the
// layer did not confirm the write, or refused it with `error` (the code's
// text and the reason the layer gave).
struct LayerDocumentWrite {
  bool saved = false;
  std::u16string error;
};
LayerDocumentWrite WriteLayerDocument(CTreeItemLayer& layer);

// True when the layer's OPC configuration in the layer is no longer what
// this program last read or stored there (another program, or another
// entry of the same layer, stored it since). An item that is empty or
// cannot be read holds nothing a write could lose.
bool LayerDocumentChangedInLayer(CTreeItemLayer& layer);

// Below an open layer's item: the servers folder (bound to the document's
// "QiroOPC", filled) and the history folder (bound to its "OPCHistory").
struct LayerFolderItems {
  mfc::HTREEITEM servers = nullptr;
  mfc::HTREEITEM history = nullptr;
  int tags = 0;  // tag items placed
};
LayerFolderItems InsertLayerFolders(mfc::CTreeCtrl& tree, mfc::HTREEITEM layerItem, CTreeItemLayer& layer,
                                    const std::u16string& serversText, const std::u16string& historyText);

// Fills a servers folder item that is not filled yet: its children are
// deleted, then one server item per server element, each with its tag
// items. A folder without an element stays unfilled. Result: the number of
// tag items placed.
int FillServerFolder(mfc::CTreeCtrl& tree, mfc::HTREEITEM folderItem);

// Places the item of a tag element below its server item, inside the
// browse folders of its "browseFolder" path, with the elements of an array
// tag below it. Null when the tree refused it.
mfc::HTREEITEM InsertTagItem(mfc::CTreeCtrl& tree, mfc::HTREEITEM serverItem, ConfigNode* tag);

}  // namespace qiro::admin
