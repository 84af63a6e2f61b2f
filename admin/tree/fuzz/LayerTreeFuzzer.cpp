// A layer's "_qv.opc" is outside input: read it as the frame does when the
// layer opens, build the layer's items from it, look every server and tag
// item up by its element, and take the layer's items down again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "admin/tree/LayerTree.h"
#include "admin/tree/TreeModel.h"
#include "common/layercfg/LayerOpcItem.h"
#include "common/layercfg/tests/FakeLayer.h"

using namespace qiro;
using namespace qiro::admin;

namespace {

// Every item below `item` bound to an element is found again by it.
void CheckLookups(mfc::CTreeCtrl& tree, mfc::HTREEITEM item) {
  for (mfc::HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c)) {
    if (ConfigNode* element = BoundElement(RecordOf(tree, c))) {
      if (FindItemByNode(tree, element) != c) std::abort();
      (void)TagItemText(element);
      (void)ServerItemText(element);
    }
    CheckLookups(tree, c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mfc::CWnd window;
  mfc::CTreeCtrl tree;
  if (!window.CreateEx(0, u"Frame", u"", 0, mfc::RECT{0, 0, 400, 400}, nullptr, 0) ||
      !tree.Create(mfc::WS_VISIBLE, mfc::RECT{0, 0, 300, 300}, &window, 1128))
    std::abort();
  OwnTreeItemRecords(tree);

  auto record = std::make_unique<CTreeItemLayer>(u"layer", nullptr);
  CTreeItemLayer* layer = record.get();
  mfc::HTREEITEM layerItem =
      InsertRecordItem(tree, mfc::TVI_ROOT, std::move(record), kImageLayerClosed, kImageLayerClosed, true);
  com::ComPtr<testing::FakeLayer> fake = com::Make<testing::FakeLayer>();
  fake->items[kLayerOpcItemName] = std::string(reinterpret_cast<const char*>(data), size);
  layer->layer = com::ComPtr<ILayer>(fake.Get());

  if (ReadLayerDocument(*layer).Loaded()) {
    const LayerFolderItems folders = InsertLayerFolders(tree, layerItem, *layer, u"OPC серверы", u"Журнал событий");
    if (!folders.servers || !folders.history) std::abort();
    CheckLookups(tree, layerItem);
    // A second fill of a filled folder changes nothing.
    if (FillServerFolder(tree, folders.servers) != 0) std::abort();
  } else if (layer->layer || layer->document || layer->IsOpen()) {
    std::abort();  // a layer that was not read stays closed
  }
  tree.DeleteAllItems();
  window.DestroyWindow();
  return 0;
}
