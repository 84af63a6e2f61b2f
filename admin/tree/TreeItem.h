// The records behind the items of the configuration tree: what each item is
// (its kind) and which configuration element it edits. A tree item's data
// (lParam) owns its record; records never own elements, they point into the
// service configuration document or the layer's OPC configuration document.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/doc/ConfigNode.h"
#include "common/gis/GisMap.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/Types.h"

namespace qiro::admin {

enum TreeItemKind : int32_t {
  kTreeServiceParams = 1,  // service parameters root ("OPC-Config")
  kTreeLayerList = 2,      // layers root ("OPC-Layers")
  kTreeLayer = 3,          // one "Layer" element
  kTreeServerFolder = 4,   // the layer's OPC servers ("QiroOPC")
  kTreeServer = 5,         // OPCDAServer, OPCUAServer or OPCRESTServer
  kTreeTag = 6,            // a tag or an OPCDAArrayElem
  kTreeHistory = 7,        // the layer's "OPCHistory"
};

// Images of the tree image list (bitmap 100).
inline constexpr int kImageRoot = 0;
inline constexpr int kImageLayerClosed = 1;
inline constexpr int kImageLayerOpen = 2;
inline constexpr int kImageFolder = 3;
inline constexpr int kImageFolderOpen = 4;
inline constexpr int kImageHistory = 9;
inline constexpr int kImageTag = 10;

// Item texts are cut to this many characters.
inline constexpr size_t kTreeItemTextMax = 259;

class CTreeItem {
 public:
  explicit CTreeItem(int32_t kind, std::u16string text = {}) : kind(kind), text(std::move(text)) {}
  virtual ~CTreeItem() = default;
  CTreeItem(const CTreeItem&) = delete;
  CTreeItem& operator=(const CTreeItem&) = delete;

  int32_t kind;
  std::u16string text;  // as shown in the tree and the caption bar
};

// Kinds 1 and 2.
class CTreeItemRoot : public CTreeItem {
 public:
  CTreeItemRoot(int32_t kind, std::u16string text, ConfigNode* element)
      : CTreeItem(kind, std::move(text)), element(element) {}
  ConfigNode* element;  // "OPC-Config" or "OPC-Layers"; may be null
};

// The layer's databases as the tag editors offer them: per object type (by
// the map library's type key, the text IMapObject::GetTypeKey answers; the
// empty key stands for the layer's own database and sorts first) its
// database and that database's queries with their field captions.
struct LayerQueryEntry {
  std::u16string name;
  std::map<std::u16string, std::u16string> fields;  // field name -> caption
};

struct LayerDatabaseEntry {
  int32_t baseId = 0;
  std::u16string path;
  std::u16string name;                         // empty when the database does not open
  std::map<int32_t, LayerQueryEntry> queries;  // by query index
};

using LayerStructureMap = std::map<std::u16string, LayerDatabaseEntry>;
inline constexpr char16_t kOwnDatabaseKey[] = u"";

// Kind 3. Closed: highestTagId -1, no layer, no document.
class CTreeItemLayer : public CTreeItem {
 public:
  CTreeItemLayer(std::u16string text, ConfigNode* element) : CTreeItem(kTreeLayer, std::move(text)), element(element) {}

  bool IsOpen() const { return highestTagId != -1; }

  // Fills the structure map entry by entry from the open layer's databases.
  // A GIS error raises ComError (so does a query list, field list or field
  // that an opened database lacks); the entries read before it stay.
  void LoadLayerStructure(IDatabaseRoot* databaseRoot);

  int32_t highestTagId = -1;
  com::ComPtr<ILayer> layer;
  LayerStructureMap structure;  // kept when the layer closes
  ConfigNode* element;          // the "Layer" element
  ConfigNodePtr document;       // the layer's OPC configuration
  std::string storedBytes;      // its item in the layer as last read or stored
};

// Kinds 4 and 7.
class CTreeItemOPCFolder : public CTreeItem {
 public:
  CTreeItemOPCFolder(int32_t kind, std::u16string text, CTreeItemLayer* layerItem, ConfigNode* element)
      : CTreeItem(kind, std::move(text)), layerItem(layerItem), element(element) {}
  int32_t filled = 0;  // kind 4: the servers are in the tree
  CTreeItemLayer* layerItem;
  ConfigNode* element;  // "QiroOPC" (kind 4) or "OPCHistory" (kind 7); may be null
};

// Kind 5.
class CTreeItemOPCServer : public CTreeItem {
 public:
  CTreeItemOPCServer(std::u16string text, CTreeItemOPCFolder* folderItem, mfc::HTREEITEM folderTreeItem,
                     ConfigNode* element)
      : CTreeItem(kTreeServer, std::move(text)),
        folderItem(folderItem),
        folderTreeItem(folderTreeItem),
        element(element) {}
  CTreeItemOPCFolder* folderItem;
  mfc::HTREEITEM folderTreeItem;
  ConfigNode* element;  // OPCDAServer, OPCUAServer or OPCRESTServer
};

// Kind 6.
class CTreeItemOPCTag : public CTreeItem {
 public:
  CTreeItemOPCTag(std::u16string text, CTreeItemOPCServer* serverItem, mfc::HTREEITEM parentTreeItem,
                  ConfigNode* element)
      : CTreeItem(kTreeTag, std::move(text)),
        folderItem(serverItem ? serverItem->folderItem : nullptr),
        serverItem(serverItem),
        parentTreeItem(parentTreeItem),
        element(element) {}
  CTreeItemOPCFolder* folderItem;
  CTreeItemOPCServer* serverItem;
  mfc::HTREEITEM parentTreeItem;  // server, browse folder or array tag item
  ConfigNode* element;            // a tag element or an OPCDAArrayElem
};

// The element a record is bound to for FindItemByNode: a layer's "Layer"
// element, a server's or a tag's element; null for the other kinds.
ConfigNode* BoundElement(const CTreeItem* item);

// The record of a tree item's data, or null.
inline CTreeItem* TreeItemOf(mfc::LPARAM data) { return reinterpret_cast<CTreeItem*>(data); }

// `text` cut to kTreeItemTextMax characters, never inside a surrogate pair.
std::u16string CutItemText(std::u16string text);

// The tree text of a tag element: "Name" (OPC DA), "Name(ShortName) Mes"
// (REST), the display name (OPC UA; without one the browse name, else the
// node id such as "ns=2;s=Plant.Temp"), "[ElemIndex]" (array element); cut.
std::u16string TagItemText(const ConfigNode* element);

// A display name stored by old versions: UTF-8 bytes widened one byte per
// character through the ANSI code page. Read back as UTF-8 only when those
// bytes are valid UTF-8 holding non-ASCII text; otherwise as stored.
std::u16string DisplayNameText(std::u16string_view stored);

// True for OPCDATag, OPCDAArrayTag, OPCUATag and OPCRESTTag elements.
bool IsTagElement(const ConfigNode* element);
// True for OPCDAServer, OPCUAServer and OPCRESTServer elements.
bool IsServerElement(const ConfigNode* element);
// The server item's text: "ProgID" (DA) or "ServerUrl" of the last
// ConnectionParams child; empty without one.
std::u16string ServerItemText(const ConfigNode* serverElement);

}  // namespace qiro::admin
