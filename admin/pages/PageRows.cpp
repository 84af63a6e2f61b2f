/*
 * Walks the direct children of a configuration element and turns the matching ones into list rows,
 * each pairing a text with the child's pointer. A null parent gives no rows.
 */
#include "admin/pages/PageRows.h"

#include "common/config/ServiceConfig.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/text/Text.h"

namespace qiro::admin {

namespace {

// Tests the kind as well as the name, so a node of another kind with the same name is not taken
// for an element.
bool IsElementNamed(const ConfigNode* node, std::u16string_view name) {
  return node->kind == kConfigElement && text::EqualsNoCase(node->GetName(), name);
}

// The attribute that names a server of this element, null for other elements.
const char16_t* ServerLabelAttribute(const ConfigNode* node) {
  if (IsElementNamed(node, layeropc::kOPCDAServer)) return layeropc::kProgID;
  if (IsElementNamed(node, layeropc::kOPCUAServer) || IsElementNamed(node, layeropc::kOPCRESTServer))
    return layeropc::kServerUrl;
  return nullptr;
}

}  // namespace

std::vector<PageRow> LayerListRows(const ConfigNode* layers) {
  std::vector<PageRow> rows;
  if (!layers) return rows;
  for (ConfigNode* c = layers->firstChild; c; c = c->nextSibling) {
    if (!IsElementNamed(c, kLayerElement)) continue;
    std::u16string path = c->GetAttribute(kLayerPath);
    if (!path.empty()) rows.push_back({std::move(path), c});
  }
  return rows;
}

std::vector<PageRow> ServerFolderRows(const ConfigNode* qiroOpc) {
  std::vector<PageRow> rows;
  if (!qiroOpc) return rows;
  for (ConfigNode* c = qiroOpc->firstChild; c; c = c->nextSibling) {
    const char16_t* label = ServerLabelAttribute(c);
    // The label attribute doubles as the filter: no label means that the child is not a server.
    if (!label) continue;
    const ConfigNode* params = c->FindChild(kFindElements, layeropc::kConnectionParams);
    // The element name stands in only when the parameters are missing; an empty label still makes
    // a row, unlike an empty path above.
    rows.push_back({params ? params->GetAttribute(label) : c->GetName(), c});
  }
  return rows;
}

}  // namespace qiro::admin
