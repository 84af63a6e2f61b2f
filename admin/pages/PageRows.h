// The rows of the list pages, from the documents: the layers of the service
// configuration and the servers of a layer's OPC configuration.
#pragma once

#include <string>
#include <vector>

#include "common/doc/ConfigNode.h"

namespace qiro::admin {

struct PageRow {
  std::u16string text;
  ConfigNode* node = nullptr;  // the row's element; not owned
};

// One row per "Layer" child of the "OPC-Layers" element with a non-empty
// "Path", in document order; its text is the path.
std::vector<PageRow> LayerListRows(const ConfigNode* layers);

// One row per server element ("OPCDAServer", "OPCUAServer", "OPCRESTServer")
// of the "QiroOPC" element, in document order. The text is "ProgID" (OPC DA)
// or "ServerUrl" of the server's first "ConnectionParams"; a server without
// one is listed by its element name, so that it can still be deleted.
std::vector<PageRow> ServerFolderRows(const ConfigNode* qiroOpc);

}  // namespace qiro::admin
