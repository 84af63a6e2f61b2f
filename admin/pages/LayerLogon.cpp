#include "admin/pages/LayerLogon.h"

#include "common/config/ServiceConfig.h"
#include "platform/text/Text.h"

namespace qiro::admin {

namespace {

bool IsWindowsLogon(const ConfigNode& layer) { return text::EqualsNoCase(layer.GetAttribute(kLayerWinLogin), u"true"); }

// Sets the attribute when it is missing or differs; true when it did.
bool Update(ConfigNode& layer, const char16_t* name, std::u16string_view value) {
  if (layer.FindChild(kFindAttributes, name) && value == layer.GetAttribute(name)) return false;
  layer.SetAttribute(name, std::u16string(value).c_str());
  return true;
}

}  // namespace

LayerLogon LayerLogonEdit::Load(const ConfigNode* layer) {
  flags_ = 0;
  LayerLogon shown;
  if (layer) {
    shown.windows = IsWindowsLogon(*layer);
    shown.user = layer->GetAttribute(kLayerUserName);
    shown.password = layer->GetAttribute(kLayerPassword);
  }
  if (LogonKindChosen(shown.windows, false)) {
    shown.user.clear();
    shown.password.clear();
  }
  return shown;
}

bool LayerLogonEdit::LogonKindChosen(bool windows, bool byClick) {
  if (windows) flags_ |= kPasswordSet;
  if (byClick) flags_ |= kFieldChanged;
  return windows;
}

bool LayerLogonEdit::PasswordEdited() {
  bool first = !(flags_ & kPasswordSet);
  flags_ |= kPasswordSet;
  return first;
}

bool LayerLogonEdit::Store(ConfigNode* layer, const LayerLogon& values) {
  if (!layer || !HasChanges()) return false;
  flags_ = 0;
  bool changed = false;
  // "TRUE" and "true" say the same: only a different kind is written.
  if (!layer->FindChild(kFindAttributes, kLayerWinLogin) || IsWindowsLogon(*layer) != values.windows)
    changed |= Update(*layer, kLayerWinLogin, values.windows ? u"true" : u"false");
  changed |= Update(*layer, kLayerUserName, values.user);
  changed |= Update(*layer, kLayerPassword, values.password);
  return changed;
}

}  // namespace qiro::admin
