// The login part of a server layer's path ("qiro://user:password@host/..."),
// as both programs insert it when they open a layer: never shown, logged or
// kept beyond the open call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/doc/ConfigNode.h"

namespace qiro {

inline constexpr char16_t kServerLayerScheme[] = u"qiro:";
// The login part of a server layer opened with the caller's own account.
inline constexpr char16_t kWindowsLoginPart[] = u"$dembf$@";

// Where the login part goes in a configured path of `configuredLength`:
// after "qiro://", at the end of a shorter path.
size_t LoginOffset(size_t configuredLength);

// "user:password@" with ':', '@', '/' and '%' percent-encoded in both, so
// that the map library splits the path where it was joined.
std::u16string MakeLoginPart(std::u16string_view user, std::u16string_view password);

// The configured path with the login part inserted.
std::u16string InsertLoginPart(std::u16string_view configuredPath, std::u16string_view loginPart);

// The login part of a "Layer" element of the service configuration whose
// "Path" is a server layer ("qiro:" ignoring case): kWindowsLoginPart when
// "WinLogin" is "true" ignoring case, else from "UserName" and the plain
// `password`. Empty for other paths.
std::u16string LayerLoginPart(const ConfigNode& layer, std::u16string_view password);

// The path to open for a "Layer" element whose password is held plain (the
// administrator's document).
std::u16string LayerOpenPath(const ConfigNode& layer);

}  // namespace qiro
