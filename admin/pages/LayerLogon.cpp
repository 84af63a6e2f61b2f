/*
 * Carries a layer's logon from its element to the page and back. Load reads the values and
 * remembers the shown password, edits raise flags, and Store writes only when a flag is set.
 */
#include "admin/pages/LayerLogon.h"

#include "common/config/ServiceConfig.h"
#include "platform/text/Text.h"

namespace qiro::admin {

namespace {

bool IsWindowsLogon(const ConfigNode& layer) { return text::EqualsNoCase(layer.GetAttribute(kLayerWinLogin), u"true"); }

// Sets the attribute when it is missing or differs; true when it did.
bool Update(ConfigNode& layer, const char16_t* name, std::u16string_view value) {
  // The search comes first because a missing attribute and an empty one could compare alike; a
  // missing one must still be created.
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
  // For Windows credentials this also sets bit 0, so a later Store runs and replaces any login and
  // password left in the element with the page's empty ones.
  if (LogonKindChosen(shown.windows, false)) {
    shown.user.clear();
    shown.password.clear();
  }
  shownPassword_ = shown.password;
  return shown;
}

bool LayerLogonEdit::LogonKindChosen(bool windows, bool byClick) {
  if (windows) {
    flags_ |= kPasswordSet;
    shownPassword_.clear();
  }
  if (byClick) flags_ |= kFieldChanged;
  return windows;
}

std::optional<std::u16string> LayerLogonEdit::PasswordEdited(std::u16string_view now) {
  const bool first = !(flags_ & kPasswordSet);
  flags_ |= kPasswordSet;
  if (!first) return std::nullopt;
  // Only the first edit is compared with the shown password; from then on the box keeps exactly
  // what is typed.
  std::u16string typed = TypedOverShown(shownPassword_, now);
  shownPassword_.clear();
  if (typed == now) return std::nullopt;
  return typed;
}

std::u16string TypedOverShown(std::u16string_view shown, std::u16string_view now) {
  size_t before = 0;
  while (before < shown.size() && before < now.size() && shown[before] == now[before]) ++before;
  size_t after = 0;
  // Both limits exclude the common start, so the two parts can't overlap. From "abc" to "abXc",
  // before is 2 and after is 1, giving "X"; from "aa" to "aaa", before is 2 and after stays 0,
  // giving "a".
  while (after < shown.size() - before && after < now.size() - before &&
         shown[shown.size() - 1 - after] == now[now.size() - 1 - after])
    ++after;
  return std::u16string(now.substr(before, now.size() - before - after));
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
