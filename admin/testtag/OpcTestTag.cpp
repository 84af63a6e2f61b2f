#include "admin/testtag/OpcTestTag.h"

#include <algorithm>
#include <exception>

#include "admin/lang/ModuleLanguage.h"
#include "admin/res/TestTagDialog.h"
#include "admin/servers/OpcDaLibrary.h"
#include "admin/servers/OpcUaConnection.h"
#include "admin/servers/OpcUaText.h"
#include "admin/servers/ServerPage.h"
#include "admin/servers/ServerResources.h"
#include "platform/com/Activation.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"

namespace qiro::admin {

using namespace mfc;

namespace {

constexpr int32_t kSyncClientHandle = 99;
constexpr int32_t kSubscribeClientHandle = 1;
constexpr int32_t kFromCache = 0;
// The event-loop step reads what has arrived since the last tick and waits
// only briefly for more: a long wait would hold the window at every tick (a
// blocking read or a quiet subscription gives it nothing to wake on).
constexpr uint32_t kUaIterateMs = 20;
// The server's status of a subscription is asked at the period, at most
// once a second (every call is a line in the log); a lost server is
// connected anew as seldom.
constexpr uint32_t kDaStatusPeriodMs = 1000;

win32::SYSTEMTIME LocalNow() {
  win32::SYSTEMTIME now{};
  win32::GetLocalTime(&now);
  return now;
}

OpcUaConnection UaConnectionOf(const TestTagSetup& s) {
  return {s.serverUrl, s.authentication, s.userName, s.password, s.encrypt, s.certificate, s.privateKey};
}

}  // namespace

BEGIN_MESSAGE_MAP(COPCTestTag, CDialog)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_BN_CLICKED(IDC_TEST_START, &COPCTestTag::OnBnClickedStart)
  ON_BN_CLICKED(IDC_TEST_STOP, &COPCTestTag::OnBnClickedStop)
  ON_CBN_SELCHANGE(IDC_TEST_READ_MODE, &COPCTestTag::OnCbnSelchangeReadMode)
  ON_MESSAGE(WM_TESTTAG_UA_CONNECTED, &COPCTestTag::OnUaConnectEnded)
  ON_MESSAGE(WM_TESTTAG_UA_LOG, &COPCTestTag::OnUaLogLines)
END_MESSAGE_MAP()

COPCTestTag::COPCTestTag(ConfigNode* tag, CWnd* parent) : CDialog(IDD_OPC_TEST_TAG, parent), m_pTag(tag) {
  RegisterServerDialogResources();  // the connection failure's text
  TranslateDialogTemplate(*this);
}

COPCTestTag::~COPCTestTag() {
  if (GetSafeHwnd()) DestroyWindow();
  m_uaConnect.reset();
  m_client.reset();
  StopDa();
  if (m_bComInitialized) CoUninitialize();
}

void COPCTestTag::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_TEST_PERIOD, m_period);
  DDX_Control(dx, IDC_TEST_READ_MODE, m_readMode);
}

int COPCTestTag::OnCreate(LPCREATESTRUCT cs) {
  if (CDialog::OnCreate(cs) == -1) return -1;
  CreateGridOrNone(m_paramGrid);
  CreateGridOrNone(m_replyGrid);
  m_uaLog = std::make_unique<UaLogRelay>(GetSafeHwnd(), WM_TESTTAG_UA_LOG);
  return 0;
}

BOOL COPCTestTag::OnInitDialog() {
  CDialog::OnInitDialog();
  SetUpGrid(m_paramGrid, IDC_TEST_PARAMETERS, u"Параметр");
  SetUpGrid(m_replyGrid, IDC_TEST_REPLY, u"Свойство");
  m_period.SetWindowText(u"1000");
  m_setup = ReadTestTagSetup(m_pTag);
  FillReadModes();
  if (!m_setup.parameterRows.empty()) {
    if (m_paramGrid) {
      m_paramGrid->SetRowCount(LONG(m_setup.parameterRows.size()));
      for (size_t i = 0; i < m_setup.parameterRows.size(); ++i) {
        m_paramGrid->SetCellText(LONG(i), 0, m_setup.parameterRows[i].name);
        m_paramGrid->SetCellText(LONG(i), 1, m_setup.parameterRows[i].value);
      }
    }
    m_nReadMode = m_setup.readMode;
    m_period.SetWindowText(text::FormatInt(m_setup.period).c_str());
    m_readMode.SetCurSel(m_nReadMode);
  }
  return TRUE;
}

void COPCTestTag::SetUpGrid(com::ComPtr<IPropertyGrid>& grid, int placeId, const char16_t* firstTitle) {
  PlaceGridWindow(grid.Get(), *this, placeId);
  if (!grid) return;
  grid->SetColumnCount(2);
  grid->SetHeaderMode(-1);
  grid->SetColumnTitle(0, firstTitle);
  grid->SetColumnTitle(1, u"Значение");
}

void COPCTestTag::FillReadModes() {
  for (uint32_t id : ReadModeStringIds(m_setup.kind)) {
    char16_t text[256] = {};
    LoadStringEx(nullptr, id, text, 256);
    m_readMode.AddString(text);
  }
}

void COPCTestTag::OnCbnSelchangeReadMode() {
  int selected = m_readMode.GetCurSel();
  if (selected >= 0) m_nReadMode = selected;
}

uint32_t COPCTestTag::CurrentPeriod() { return TestPeriodFromText(m_period.GetWindowText().view()); }

void COPCTestTag::ShowRows(const std::vector<GridRow>& rows) {
  m_lastRows = rows;
  m_bLost = false;
  ShowRowsOnly(rows);
}

void COPCTestTag::ShowConnectionLost() {
  if (m_bLost || m_lastRows.empty()) return;
  m_bLost = true;
  char16_t lost[256] = {};
  LoadStringEx(nullptr, IDS_CONNECTION_LOST, lost, 256);
  ShowRowsOnly(ConnectionLostRows(m_lastRows, m_setup.kind, lost));
}

void COPCTestTag::ShowRowsOnly(const std::vector<GridRow>& rows) {
  if (!m_replyGrid) return;
  m_replyGrid->SetRowCount(0);
  m_replyGrid->SetRowCount(LONG(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    m_replyGrid->SetCellText(LONG(i), 0, rows[i].name);
    m_replyGrid->SetCellText(LONG(i), 1, rows[i].value);
  }
}

void COPCTestTag::KillTimers() {
  for (UINT_PTR id : {kUaTimer, kDaReadTimer, kDaStatusTimer, kDaReconnectTimer}) KillTimer(id);
}

void COPCTestTag::OnBnClickedStart() {
  EnableItem(*this, IDC_TEST_START, false);
  EnableItem(*this, IDC_TEST_STOP, true);
  if (m_setup.kind == TestTagKind::OpcDa) StartDA();
  if (m_setup.kind == TestTagKind::OpcUa) StartUA();
}

void COPCTestTag::OnBnClickedStop() {
  KillTimers();
  m_uaConnect.reset();
  m_client.reset();
  // The button promises that nothing reads any more: a subscription goes too.
  StopDa();
  EnableItem(*this, IDC_TEST_START, true);
  EnableItem(*this, IDC_TEST_STOP, false);
}

void COPCTestTag::OnDestroy() {
  KillTimers();
  m_uaConnect.reset();
  m_client.reset();
  // What the client said up to here still reaches the log; a connect given
  // up says nothing more.
  if (m_uaLog) {
    OnUaLogLines(0, 0);
    m_uaLog->Close();
  }
  // No data change may reach the window once it is gone.
  StopDa();
  CDialog::OnDestroy();
}

void COPCTestTag::OnTimer(UINT_PTR id) {
  if (id == kUaTimer) StepUA();
  if (id == kDaReadTimer) ReadDaItem();
  if (id == kDaStatusTimer) CheckDaServer();
  if (id == kDaReconnectTimer) ReconnectDa();
}

// ---- OPC DA --------------------------------------------------------------------------------------------------

void COPCTestTag::StopDa() {
  if (m_bDaConnected && OpcDaBindingState() == kOpcDaBound) OpcDa().DisconnectServers();
  m_bDaConnected = false;
  m_nHost = m_nServer = m_nItem = -1;
}

void COPCTestTag::Failed() { AfxMessageBox(FormatStringId(IDS_CANNOT_CONNECT_SERVER, m_setup.progId), MB_ICONWARNING); }

void COPCTestTag::StartDA() {
  KillTimers();
  // The program's start made this thread an apartment; a window run without it makes one.
  if (!m_bComInitialized) m_bComInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // Without the bridge nothing can be read: that is a failure to connect.
  if (!BindOPCDALibrary() || !ConnectDa()) return Failed();
}

bool COPCTestTag::ConnectDa() {
  const OpcDaExports& da = OpcDa();
  da.DisconnectServers();
  m_nHost = m_nServer = m_nItem = -1;
  m_bDaConnected = true;
  m_nHost = da.ConnectToHost(m_setup.remote, m_setup.host.c_str(), m_setup.domain.c_str(), m_setup.userName.c_str(),
                             m_setup.password.c_str());
  if (m_nHost == -1) return false;
  m_nServer = da.ConnectToServer(m_nHost, m_setup.progId.c_str(), &COPCTestTag::OnDADataChange, this, kFromCache);
  if (m_nServer < 0) {
    m_nHost = m_nServer = -1;
    return false;
  }
  if (m_nReadMode == 1) {
    m_nItem = da.AddSyncItem(m_nServer, m_setup.itemName.c_str(), kSyncClientHandle);
    if (m_nItem != -1) SetTimer(kDaReadTimer, CurrentPeriod());
  } else {
    // Data changes come as calls into this thread's apartment, which the
    // window layer runs from the event loop.
    da.SubscribeItem(m_nServer, m_setup.itemName.c_str(), kSubscribeClientHandle, int32_t(CurrentPeriod()));
    // Data changes just stop when the server goes: its status tells.
    SetTimer(kDaStatusTimer, DaCheckPeriod());
  }
  return true;
}

uint32_t COPCTestTag::DaCheckPeriod() { return std::max<uint32_t>(CurrentPeriod(), kDaStatusPeriodMs); }

void COPCTestTag::DaConnectionLost() {
  ShowConnectionLost();
  KillTimer(kDaReadTimer);
  KillTimer(kDaStatusTimer);
  // What the bridge holds of a server that went away stays dead: a new
  // connection is needed, tried as seldom as the status is asked.
  SetTimer(kDaReconnectTimer, DaCheckPeriod());
}

void COPCTestTag::ReconnectDa() {
  KillTimer(kDaReconnectTimer);
  if (!m_bDaConnected || OpcDaBindingState() != kOpcDaBound) return;
  // The lost mark stays until a value arrives.
  const bool reading = ConnectDa() && (m_nReadMode != 1 || m_nItem != -1);
  if (!reading) SetTimer(kDaReconnectTimer, DaCheckPeriod());
}

void COPCTestTag::ReadDaItem() {
  KillTimer(kDaReadTimer);
  if (m_nHost == -1 || m_nServer == -1 || m_nItem == -1 || OpcDaBindingState() != kOpcDaBound) return;
  OPCITEMSTATE state{};
  VariantInit(&state.vDataValue);
  const bool read = OpcDa().ReadItemValue(m_nServer, m_nItem, &state) != 0;
  if (read) ShowRows(DaReplyRows(state.vDataValue, state.wQuality, state.ftTimeStamp));
  VariantClear(&state.vDataValue);
  if (!read && !DaServerRunning()) return DaConnectionLost();
  if (!read) {
    // A failed read of a running server shows nothing for that tick.
    m_lastRows.clear();
    if (m_replyGrid) m_replyGrid->SetRowCount(0);
  }
  SetTimer(kDaReadTimer, CurrentPeriod());
}

bool COPCTestTag::DaServerRunning() {
  constexpr int32_t kRunning = 1;  // OPC_STATUS_RUNNING
  return m_nServer >= 0 && OpcDaBindingState() == kOpcDaBound && OpcDa().GetServerStatus(m_nServer) == kRunning;
}

void COPCTestTag::CheckDaServer() {
  KillTimer(kDaStatusTimer);
  if (m_nServer < 0) return;
  if (!DaServerRunning()) return DaConnectionLost();
  SetTimer(kDaStatusTimer, DaCheckPeriod());
}

void COPCTestTag::OnDADataChange(DataChangeArgs* args, void* window) {
  auto* self = static_cast<COPCTestTag*>(window);
  if (!args || !self) return;
  try {
    if (self->m_replyGrid) self->m_replyGrid->SetRowCount(0);
    if (args->count == 0) {
      self->m_lastRows.clear();
      return;
    }
    self->ShowRows(DaReplyRows(args->values[0], args->qualities[0], args->timeStamps[0]));
  } catch (const std::exception&) {
    // A grid that refuses a row shows less; the data change is over either way.
  }
}

// ---- OPC UA --------------------------------------------------------------------------------------------------

void COPCTestTag::StartUA() {
  KillTimers();
  m_uaConnect.reset();
  m_client.reset();
  opcua::ClientConfig config;
  // The client also runs on the connect's thread: its lines come through the window.
  config.logger = m_uaLog ? m_uaLog->Logger() : opcua::Logger();
  m_client = std::make_unique<opcua::Client>(config);
  m_bUaSubscribe = m_nReadMode == 0;
  m_bUaActivated = false;
  m_bUaRefusalShown = false;
  // A value of an earlier start is not this start's: a failed connect replaces it.
  m_lastRows.clear();
  m_bLost = false;
  // A file that cannot be read gives an empty certificate or key, and every
  // connect then fails.
  SetUpOpcUaEncryption(*m_client, UaConnectionOf(m_setup));
  SetTimer(kUaTimer, CurrentPeriod());
}

void COPCTestTag::StepUA() {
  KillTimer(kUaTimer);
  // A connect in flight goes on when it has ended.
  if (!m_client) return;
  if (m_client->state().sessionState != opcua::SessionState::Activated) {
    // The session that was up is gone: the last value is no longer live.
    if (m_bUaActivated) ShowConnectionLost();
    return StartUaConnect();
  }
  ReadUa();
}

void COPCTestTag::StartUaConnect() {
  // What is left of the lost session ends here, so that no callback of the
  // window runs on the connect's thread.
  if (!m_client->subscriptionIds().empty() || m_client->state().channelState == opcua::SecureChannelState::Open)
    m_client->disconnect();
  m_uaConnect =
      std::make_unique<UaConnectAttempt>(std::move(m_client), UaConnectionOf(m_setup),
                                         [window = GetSafeHwnd()] { PostMessageW(window, WM_TESTTAG_UA_CONNECTED); });
}

LRESULT COPCTestTag::OnUaConnectEnded(WPARAM, LPARAM) {
  if (!m_uaConnect || !m_uaConnect->Ended()) return 0;  // from an attempt given up
  opcua::StatusCode status;
  m_client = m_uaConnect->TakeClient(status);
  m_uaConnect.reset();
  if (!status.isGood()) {
    ShowUaConnectFailed(status);
    SetTimer(kUaTimer, CurrentPeriod());  // tried again at the next tick
    return 0;
  }
  if (m_bUaSubscribe) OnUaClientState(*m_client, m_client->state().sessionState);
  ReadUa();
  return 0;
}

LRESULT COPCTestTag::OnUaLogLines(WPARAM, LPARAM) {
  if (m_uaLog)
    for (const std::u16string& line : m_uaLog->TakeLines()) SendLogLineToFrame(line);
  return 0;
}

void COPCTestTag::ShowUaConnectFailed(opcua::StatusCode status) {
  // A password held back is said once, as the next tries only repeat it.
  if (PasswordHeldBack(status)) {
    if (!m_bUaRefusalShown) AfxMessageBox(CannotConnectText(m_setup.serverUrl, status).c_str(), MB_ICONWARNING);
    m_bUaRefusalShown = true;
    return;
  }
  // A value that was shown stays, marked lost, until a new one arrives.
  if (!m_lastRows.empty()) return;
  const std::u16string why = FormatStringId(IDS_CONNECT_FAILED, text::Utf8ToUtf16(status.name())).str();
  ShowRowsOnly(UaConnectFailedRows(status.code, why, LocalNow()));
}

void COPCTestTag::ReadUa() {
  m_bUaActivated = true;
  m_client->runIterate(kUaIterateMs);
  std::optional<opcua::NodeId> node = m_nReadMode != 0 ? TestTagNodeId(m_pTag) : std::nullopt;
  if (node && m_nReadMode == 1) {
    opcua::ReadValueId item;
    item.nodeId = *node;
    m_client->readAsync(
        item, opcua::TimestampsToReturn::Neither,
        [this](opcua::Client&, uint32_t, opcua::StatusCode status, const opcua::DataValue& value) {
          if (status.isGood()) ShowUaValue(value);
        },
        nullptr);
    m_client->runIterate(0);
  } else if (node && m_nReadMode == 2) {
    opcua::ReadRequest request;
    request.nodesToRead.emplace_back().nodeId = *node;
    opcua::ReadResponse response = m_client->read(request);
    const uint32_t status = response.responseHeader.serviceResult.isGood() && !response.results.empty()
                                ? (response.results[0].hasStatus ? response.results[0].status.code : 0)
                                : response.responseHeader.serviceResult.code;
    if (!response.results.empty() && IsShownReadResult(status, response.results[0].hasValue)) {
      ShowRows(UaReplyRows(response.results[0].value, status, LocalNow()));
    }
  }
  SetTimer(kUaTimer, CurrentPeriod());
}

void COPCTestTag::OnUaClientState(opcua::Client& client, opcua::SessionState session) {
  if (session != opcua::SessionState::Activated) return;
  opcua::CreateSubscriptionResponse created =
      client.createSubscription(opcua::defaultCreateSubscriptionRequest(), nullptr, nullptr);
  if (!created.responseHeader.serviceResult.isGood()) return;
  std::optional<opcua::NodeId> node = TestTagNodeId(m_pTag);
  if (!node) return;
  client.createDataChange(
      created.subscriptionId, opcua::TimestampsToReturn::Both, opcua::defaultMonitoredItemCreateRequest(*node),
      [this](opcua::Client&, uint32_t, uint32_t, const opcua::DataValue& value) { ShowUaValue(value); }, nullptr);
}

void COPCTestTag::ShowUaValue(const opcua::DataValue& value) {
  try {
    ShowRows(UaReplyRows(value.value, value.hasStatus ? value.status.code : 0, LocalNow()));
  } catch (const std::exception&) {
    // As with OPC DA: the next value tries again.
  }
}

}  // namespace qiro::admin
