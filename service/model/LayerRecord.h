// One configured GIS layer of the service: its path as handed to the map
// library, and the layer while it is open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/gis/GisMap.h"
#include "platform/com/ComPtr.h"
#include "service/log/RepeatedLine.h"

namespace qiro::service {

class GisMapLibrary;

// Where the layer and registry code writes its numbered lines. Every such
// line is level 2; `flush` asks for the file to be flushed at once.
using LogSink = std::function<void(std::u16string_view line, bool flush)>;

// History settings of a layer, from its "OPCHistory" element.
struct HistorySettings {
  int32_t WriteHistory = 0;  // history rows on for this layer
  int32_t BaseID = -1;       // database of the history table
  std::u16string QueryName;
  std::u16string FieldQiroID;
  std::u16string FieldTagID;
  std::u16string FieldTagReal;
  std::u16string FieldTagString;
  std::u16string FieldTagTimeStamp;
  std::u16string FieldTagQuality;
  std::u16string FieldTagInfo;
};

// A value type: a copy holds one more reference to the open layer.
struct LayerRecord {
  int32_t LayerID = 0;       // 1 and up; bindings name their layer by it
  bool configured = false;   // its OPC configuration has been read
  std::u16string path;       // for a server layer with the login part inserted
  bool serverLayer = false;  // the configured path starts with "qiro:"
  std::u16string loginPart;  // server layers: "user:password@" or "$dembf$@"
  HistorySettings history;
  com::ComPtr<ILayer> layer;  // null while closed
  RepeatedLine openLines;     // its 100/101 lines: a failure that repeats is counted

  // The path without the login part: safe to log and show.
  std::u16string DisplayPath() const;

  // Keeps the layer open: a held layer that is alive stays; a dead one is
  // released and opened again. True when the layer is open and alive. A
  // layer that does not open is logged with the reason, its repeats folded.
  bool OpenLayer(GisMapLibrary& library, const LogSink& log);
};

}  // namespace qiro::service
