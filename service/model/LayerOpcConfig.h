// The service's reader of a layer's OPC configuration document "_qv.opc":
// it turns the document into server records, tags and bindings, merging
// servers and tags that several layers (or elements) name, and fills the
// layer's history settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/doc/ConfigNode.h"
#include "service/model/LayerRecord.h"
#include "service/model/OpcServerRecord.h"

namespace qiro::service {

// The poll and upkeep period rule, applied once per kept server element with
// m = min(the upkeep period when the element began, RefreshRate of each tag
// the element contributed).
class PeriodRule {
 public:
  virtual ~PeriodRule() = default;
  virtual int32_t UpkeepPeriod() const = 0;
  virtual void Apply(ServerType serverType, int32_t m) = 0;
};

// The key of an OPC UA tag: "%d:%d:%d" (identifier type 0) or "%d:%d:%s"
// (types 3 and 5) of identifier type, namespace index and identifier.
std::u16string UaTagKey(int32_t identifierType, int32_t namespaceIndex, int32_t identifierNumeric);
std::u16string UaTagKey(int32_t identifierType, int32_t namespaceIndex, std::u16string_view identifierString);

// Reads the layer's item "_qv.opc" and dispatches the servers and history
// elements of its first "QiroOPC" element. False without an open layer, or
// when the item cannot be read or is no document with "QiroOPC": then, the
// layer being open, why is logged on `log` (105); an absent item reads as
// an empty one. Every tag or array element left out is logged on `log`
// with its reason (104), naming the layer, the server and the TagId.
bool LoadLayerOpcConfig(ServerList& servers, LayerRecord& layer, PeriodRule& periods, const LogSink& log = {});

// The same on the item's bytes (at most kMaxConfigDocumentBytes): bytes
// that are no whole document ("_qv.opc" empty, not text, UTF-16 of an odd
// length, nested too deep, without "QiroOPC") are logged (105) and give false.
bool ReadLayerOpcBytes(ServerList& servers, LayerRecord& layer, std::string_view bytes, PeriodRule& periods,
                       const LogSink& log = {});

// The same on a document already read.
bool ReadLayerOpcDocument(ServerList& servers, LayerRecord& layer, const ConfigTree& document, PeriodRule& periods,
                          const LogSink& log = {});

void ReadHistoryConfig(LayerRecord& layer, const ConfigNode& historyElement);
void ReadDaServerConfig(ServerList& servers, const LayerRecord& layer, const ConfigNode& serverElement,
                        PeriodRule& periods, const LogSink& log = {});
void ReadUaServerConfig(ServerList& servers, const LayerRecord& layer, const ConfigNode& serverElement,
                        PeriodRule& periods, const LogSink& log = {});

// Merges an OPC UA record into one with the same ServerUrl (ignoring case),
// whose connection values stay; appends any other record with the next
// OPCID. Returns the record that holds the tags now.
OpcServerRecord& MergeServer(ServerList& servers, std::unique_ptr<OpcServerRecord> record);

}  // namespace qiro::service
