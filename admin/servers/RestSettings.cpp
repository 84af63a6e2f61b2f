/*
 * Reads the REST settings from the application's profile, turns them into an endpoint and words
 * the refusal for a URL that does not match it. Nothing is cached here, so each caller gets the
 * settings as the profile returns them at that moment.
 */
#include "admin/servers/RestSettings.h"

#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/ServerResources.h"
#include "platform/mfc/App.h"

namespace qiro::admin {
namespace {

// With no application object the text is empty, the same as for a missing entry.
std::u16string ProfileText(const char16_t* entry) {
  mfc::CWinApp* app = mfc::AfxGetApp();
  return app ? app->GetProfileString(rest::kRestSettingsSection, entry, u"").str() : std::u16string();
}

}  // namespace

std::optional<rest::RestEndpoint> ConfiguredRestEndpoint() {
  return rest::RestEndpointFromSettings(ProfileText(rest::kRestEndpointEntry), ProfileText(rest::kRestCaFileEntry));
}

std::optional<std::u16string> RestUrlRefusal(std::u16string_view url, const rest::RestEndpoint& endpoint) {
  mfc::UINT id = 0;
  switch (rest::CompareWithEndpoint(url, endpoint)) {
    case rest::EndpointMismatch::None: return std::nullopt;
    case rest::EndpointMismatch::Scheme: id = IDS_REST_URL_OTHER_SCHEME; break;
    case rest::EndpointMismatch::Host: id = IDS_REST_URL_OTHER_HOST; break;
    case rest::EndpointMismatch::Port: id = IDS_REST_URL_OTHER_PORT; break;
  }
  return FormatStringId2(id, url, endpoint.Url()).str();
}

std::u16string ConfiguredRestServiceUrl() {
  std::optional<rest::RestEndpoint> endpoint = ConfiguredRestEndpoint();
  // No separator is added before "api"; it has to come from Url().
  return endpoint ? endpoint->Url() + u"api" : ProfileText(rest::kRestEndpointEntry);
}

}  // namespace qiro::admin
