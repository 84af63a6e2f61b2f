/*
 * Runs the refresh of one server: connects with the element's stored parameters, checks one tag
 * directly or hands the whole server to the progress dialog, then passes the findings to the
 * questions. The address space only refers to the client, so both must outlive the last check, and
 * the connection stays open while the questions are asked. Findings point to tag elements without
 * owning them.
 */
#include "admin/tagcheck/UaTagRefresh.h"

#include <vector>

#include "admin/servers/OpcUaConnection.h"
#include "admin/tagcheck/ProgressDlg.h"
#include "admin/tagcheck/TagRefreshQuestions.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "opcua/Client.h"
#include "platform/mfc/App.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"

namespace qiro::admin {

namespace lo = layeropc;
using namespace mfc;

namespace {

OpcUaConnection ConnectionOf(const ConfigNode& params) {
  return {params.GetAttribute(lo::kServerUrl),     params.GetAttributeInt(lo::kAuthentication, 0),
          params.GetAttribute(lo::kUserName),      params.GetAttribute(lo::kPassword),
          params.GetAttributeInt(lo::kEncrypt, 0), params.GetAttribute(lo::kCertificate),
          params.GetAttribute(lo::kPrivateKey)};
}

}  // namespace

void RunUaTagRefresh(CWnd* page, ConfigNode* server, ConfigNode* tag) {
  if (!server || !text::EqualsNoCase(server->GetName(), lo::kOPCUAServer)) return;
  // A tag of another server would be looked up in the wrong address space.
  if (tag && tag->GetParent() != server) return;
  const ConfigNode* params = server->FindChild(kFindElements, lo::kConnectionParams);
  if (!params) return;
  CWnd* frame = page ? page->GetTopLevelParent() : AfxGetMainWnd();
  const OpcUaConnection connection = ConnectionOf(*params);
  opcua::StatusCode status;
  std::unique_ptr<opcua::Client> client = ConnectOpcUaClient(connection, &status);
  if (!client) {
    AfxMessageBox(CannotConnectText(connection.serverUrl, status).c_str(), MB_ICONWARNING);
    return;
  }
  ClientAddressSpace space(*client);
  std::vector<TagCheckResult> results;
  if (tag) {
    CWaitCursor wait;
    TagCheckResult result = CheckUaTag(space, *tag);
    if (result.HasFinding()) results.push_back(std::move(result));
  } else {
    // The callback and the result list refer to locals of this function, which works because
    // DoModal returns only once the checks have ended.
    CProgressDlg dialog([&space](ConfigNode& t) { return CheckUaTag(space, t); }, server, &results, frame);
    dialog.DoModal();
  }
  AskTagRefreshQuestions(frame, results);
}

}  // namespace qiro::admin
