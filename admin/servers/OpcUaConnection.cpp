/*
 * Turns a server's stored connection values into a connected client in two steps, encryption first
 * and session second, and words a failure for the operator. The session is opened only when the
 * encryption step returned a good status, and the last status reached is the one the caller gets.
 */
#include "admin/servers/OpcUaConnection.h"

#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/OpcUaText.h"
#include "admin/servers/ServerResources.h"
#include "common/config/FileBytes.h"
#include "common/helpers/DataFolder.h"
#include "opcua/Security.h"
#include "platform/mfc/Cursors.h"
#include "platform/text/Text.h"

namespace qiro::admin {

// Empty when the data folder can't be found. "pki" is appended as it stands, so the folder text
// has to end in its own separator.
std::string OpcUaTrustFolder() {
  std::u16string dataFolder;
  if (!GetDataFolder(dataFolder)) return {};
  return text::Utf16ToUtf8(dataFolder) + "pki";
}

opcua::StatusCode SetUpOpcUaEncryption(opcua::Client& client, const OpcUaConnection& c) {
  if (!c.encrypt) return opcua::status::Good;
  return opcua::setDefaultEncryption(client.config(), {LoadFileBytes(c.certificate)}, {LoadFileBytes(c.privateKey)},
                                     opcua::trustListInFolder(OpcUaTrustFolder()));
}

opcua::StatusCode OpenOpcUaSession(opcua::Client& client, const OpcUaConnection& c) {
  const std::string url = text::Utf16ToUtf8(c.serverUrl);
  return c.authentication ? client.connectUsername(url, text::Utf16ToUtf8(c.userName), text::Utf16ToUtf8(c.password))
                          : client.connect(url);
}

std::unique_ptr<opcua::Client> ConnectOpcUaClient(const OpcUaConnection& c, opcua::StatusCode* result) {
  opcua::ClientConfig config;
  config.logger = &OPCUALogToFrame;
  auto client = std::make_unique<opcua::Client>(config);
  opcua::StatusCode status = SetUpOpcUaEncryption(*client, c);
  mfc::BeginWaitCursor();
  if (status.isGood()) status = OpenOpcUaSession(*client, c);
  mfc::EndWaitCursor();
  // A client that failed either step is dropped here, so a pointer that isn't null means both
  // succeeded.
  if (!status.isGood()) client.reset();
  if (result) *result = status;
  return client;
}

bool PasswordHeldBack(opcua::StatusCode status) { return status == opcua::status::BadSecurityModeInsufficient; }

std::u16string CannotConnectText(std::u16string_view serverUrl, opcua::StatusCode status) {
  std::u16string text = FormatStringId(IDS_CANNOT_CONNECT_SERVER, serverUrl).str();
  // The second line appears only for the one status that PasswordHeldBack recognises.
  if (PasswordHeldBack(status)) text += u"\n" + LoadStringText(nullptr, IDS_PASSWORD_NOT_SENT).str();
  return text;
}

}  // namespace qiro::admin
