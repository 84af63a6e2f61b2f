#include "common/config/LayerLogin.h"

#include <algorithm>

#include "common/config/ServiceConfig.h"
#include "platform/text/Text.h"

namespace qiro {
namespace {

constexpr size_t kLoginOffset = 7;  // after "qiro://"

void AppendLoginText(std::u16string& out, std::u16string_view text) {
  for (char16_t c : text) {
    switch (c) {
      case u':': out += u"%3A"; break;
      case u'@': out += u"%40"; break;
      case u'/': out += u"%2F"; break;
      case u'%': out += u"%25"; break;
      default: out += c;
    }
  }
}

}  // namespace

size_t LoginOffset(size_t configuredLength) { return std::min(kLoginOffset, configuredLength); }

std::u16string MakeLoginPart(std::u16string_view user, std::u16string_view password) {
  std::u16string login;
  AppendLoginText(login, user);
  login += u':';
  AppendLoginText(login, password);
  login += u'@';
  return login;
}

std::u16string InsertLoginPart(std::u16string_view configuredPath, std::u16string_view loginPart) {
  std::u16string path(configuredPath);
  path.insert(LoginOffset(configuredPath.size()), loginPart);
  return path;
}

std::u16string LayerLoginPart(const ConfigNode& layer, std::u16string_view password) {
  if (!text::StartsWithNoCase(layer.GetAttribute(kLayerPath), kServerLayerScheme)) return {};
  if (text::EqualsNoCase(layer.GetAttribute(kLayerWinLogin), u"true")) return kWindowsLoginPart;
  return MakeLoginPart(layer.GetAttribute(kLayerUserName), password);
}

std::u16string LayerOpenPath(const ConfigNode& layer) {
  const std::u16string configured = layer.GetAttribute(kLayerPath);
  const std::u16string login = LayerLoginPart(layer, layer.GetAttribute(kLayerPassword));
  return login.empty() ? configured : InsertLoginPart(configured, login);
}

}  // namespace qiro
