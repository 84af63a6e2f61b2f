#include "admin/servers/RestSettings.h"

#include "platform/mfc/App.h"

namespace qiro::admin {
namespace {

std::u16string ProfileText(const char16_t* entry) {
  mfc::CWinApp* app = mfc::AfxGetApp();
  return app ? app->GetProfileString(rest::kRestSettingsSection, entry, u"").str() : std::u16string();
}

}  // namespace

std::optional<rest::RestEndpoint> ConfiguredRestEndpoint() {
  return rest::RestEndpointFromSettings(ProfileText(rest::kRestEndpointEntry), ProfileText(rest::kRestCaFileEntry));
}

std::u16string ConfiguredRestServiceUrl() {
  std::optional<rest::RestEndpoint> endpoint = ConfiguredRestEndpoint();
  return endpoint ? endpoint->Url() + u"api" : ProfileText(rest::kRestEndpointEntry);
}

}  // namespace qiro::admin
