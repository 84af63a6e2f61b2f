// How the service logs on to a layer, as the layer page edits it: Windows
// credentials or a login and password, and the edit flags that say whether
// the page holds changes not yet written into the "Layer" element.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/doc/ConfigNode.h"

namespace qiro::admin {

struct LayerLogon {
  bool windows = false;  // "WinLogin" true: the service's own account
  std::u16string user;
  std::u16string password;  // plain in memory, masked on screen
};

class LayerLogonEdit {
 public:
  // Bit 0: the password or the logon kind was set by the page; bit 1:
  // another field was changed by the user.
  static constexpr uint32_t kPasswordSet = 1;
  static constexpr uint32_t kFieldChanged = 2;

  // The element's values as the page shows them after loading: with Windows
  // credentials the boxes are empty and bit 0 is set. Loading never counts
  // as an edit of the password box.
  LayerLogon Load(const ConfigNode* layer);
  // A radio button chosen (`byClick`) or the state after loading: true when
  // the login and password boxes are to be emptied.
  bool LogonKindChosen(bool windows, bool byClick);
  // The user changed the password box, which now holds `now`. The first
  // change replaces a shown password entirely: the text the box is to hold
  // instead (what was typed over the shown password), nullopt when it is
  // to keep what it holds.
  std::optional<std::u16string> PasswordEdited(std::u16string_view now);
  // The user changed another box.
  void FieldEdited() { flags_ |= kFieldChanged; }

  uint32_t Flags() const { return flags_; }
  bool HasChanges() const { return flags_ != 0; }
  void Reset() { flags_ = 0; }

  // With changes: writes "WinLogin" ("true"/"false"), "UserName" and
  // "Password" (created when missing) and clears the flags. True when the
  // element's values really changed.
  bool Store(ConfigNode* layer, const LayerLogon& values);

 private:
  uint32_t flags_ = 0;
  std::u16string shownPassword_;  // in the box since the load
};

// What an edit typed over `shown` when the box went from `shown` to `now`:
// `now` without the part of `shown` kept before and after the edit.
std::u16string TypedOverShown(std::u16string_view shown, std::u16string_view now);

}  // namespace qiro::admin
