#include "service/model/Layers.h"

#include <algorithm>

#include "common/config/PasswordScramble.h"
#include "common/config/ServiceConfig.h"
#include "common/gis/GisLibraries.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/com/ComError.h"
#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/MessageBox.h"
#include "service/log/LogMessages.h"

namespace qiro::service {

LibraryErrorsToLog::LibraryErrorsToLog(const LogSink& log)
    : previous_(
          win32::SetMessageBoxSink([&log](win32::HWND, std::u16string_view text, std::u16string_view, win32::UINT) {
            log(text, false);
            return win32::IDOK;
          })) {}

LibraryErrorsToLog::~LibraryErrorsToLog() { win32::SetMessageBoxSink(std::move(previous_)); }

GisMapLibrary::Loader MapLibraryLoader(std::u16string_view file, uint16_t level) {
  return ServiceLibraryLoader<IGisRoot>(file, level, &gis::LoadMapLibrary);
}

IGisRoot* GisMapLibrary::Root(const LogSink& log) {
  if (!tried_) {
    tried_ = true;
    root_ = loader_ ? loader_(log) : nullptr;
    if (root_) {
      try {
        root_->SetOption(kMapLibraryServiceOption);
      } catch (const com::ComError& e) {
        log(e.ErrorMessage(), true);  // the library works without it
      }
    }
  }
  return root_.Get();
}

std::u16string LayerRecord::DisplayPath() const {
  if (!serverLayer || loginPart.empty() || path.size() < loginPart.size()) return path;
  // Cut by length: a password may itself contain '@'.
  const size_t at = LoginOffset(path.size() - loginPart.size());
  return path.substr(0, at) + path.substr(at + loginPart.size());
}

void ReadLayerList(const ConfigNode* layersElement, std::vector<LayerRecord>& layers) {
  if (!layersElement) return;
  for (const ConfigNode* e = layersElement->firstChild; e; e = e->nextSibling) {
    if (e->kind != kConfigElement || !text::EqualsNoCase(e->GetName(), kLayerElement)) continue;
    const std::u16string configured = e->GetAttribute(kLayerPath);
    if (configured.empty()) continue;
    LayerRecord record;
    if (text::StartsWithNoCase(configured, kServerLayerScheme)) {
      record.serverLayer = true;
      std::u16string password;
      if (!text::EqualsNoCase(e->GetAttribute(kLayerWinLogin), u"true"))
        DescramblePassword(e->GetAttribute(kLayerPassword), password);
      record.loginPart = LayerLoginPart(*e, password);
      record.path = InsertLoginPart(configured, record.loginPart);
    } else {
      record.path = configured;
    }
    AddLayer(layers, record);
  }
}

bool AddLayer(std::vector<LayerRecord>& layers, const LayerRecord& record) {
  int32_t highest = 0;
  for (const LayerRecord& existing : layers) {
    if (existing.path == record.path && existing.serverLayer == record.serverLayer &&
        existing.loginPart == record.loginPart)
      return false;
    highest = std::max(highest, existing.LayerID);
  }
  layers.push_back(record);
  layers.back().LayerID = highest + 1;
  return true;
}

bool LayerRecord::OpenLayer(GisMapLibrary& library, const LogSink& log) {
  bool reopen = false;
  if (layer) {
    LONG state = 0;
    try {
      state = layer->GetState();
    } catch (const com::ComError& e) {
      log(e.ErrorMessage(), true);  // kept for the next attempt
      return false;
    }
    if (state == -1) return true;
    layer.Reset();
    log(logmsg::LayerLost(LayerID), true);
    reopen = true;
  }
  IGisRoot* root = library.Root(log);
  if (!root) return false;
  const std::u16string display = DisplayPath();
  try {
    layer = root->OpenLayer(path);
  } catch (const com::ComError& e) {
    layer.Reset();
    log(e.ErrorMessage(), true);
  }
  const bool ok = static_cast<bool>(layer);
  log(reopen ? logmsg::ReopenLayer(display, ok, LayerID) : logmsg::OpenLayer(display, ok, LayerID), true);
  return ok;
}

}  // namespace qiro::service
