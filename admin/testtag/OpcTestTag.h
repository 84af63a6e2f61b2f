// The modal window "Тест тега": the connection values of a configured tag's
// server and the tag's identity, and the tag read live in the chosen mode
// (subscription, asynchronous or blocking reads at a period) with its last
// value, quality or status, time and type. It changes nothing in the
// document.
#pragma once

#include <cstdint>
#include <memory>

#include "admin/testtag/TestTagModel.h"
#include "admin/testtag/UaConnectAttempt.h"
#include "admin/testtag/UaLogRelay.h"
#include "common/gis/GisUi.h"
#include "dabridge/qiroopcda.h"
#include "opcua/Client.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dialog.h"

namespace qiro::admin {

// Posted to the test-tag window when its OPC UA connect has ended.
inline constexpr mfc::UINT WM_TESTTAG_UA_CONNECTED = mfc::WM_APP + 0x122;
// Posted to the test-tag window when its OPC UA client has log lines waiting.
inline constexpr mfc::UINT WM_TESTTAG_UA_LOG = mfc::WM_APP + 0x123;

class COPCTestTag : public mfc::CDialog {
 public:
  // `tag` is an OPCDATag, OPCDAArrayTag or OPCUATag element whose parent is
  // its server's element; it must outlive the window.
  explicit COPCTestTag(ConfigNode* tag, mfc::CWnd* parent = nullptr);
  // Disconnects the OPC DA servers the test connected.
  ~COPCTestTag() override;

  mfc::BOOL OnInitDialog() override;

  const TestTagSetup& Setup() const { return m_setup; }
  int32_t ReadMode() const { return m_nReadMode; }
  IPropertyGrid* ParameterGrid() const { return m_paramGrid.Get(); }
  IPropertyGrid* ReplyGrid() const { return m_replyGrid.Get(); }
  // Start and stop as the buttons do.
  void OnBnClickedStart();
  void OnBnClickedStop();

  // Timer ids: the OPC UA step and the OPC DA blocking read.
  static constexpr mfc::UINT_PTR kUaTimer = 6;
  static constexpr mfc::UINT_PTR kDaReadTimer = 7;
  // While an OPC DA subscription runs: is the server still there?
  static constexpr mfc::UINT_PTR kDaStatusTimer = 8;
  // An OPC DA server that went away: connect anew.
  static constexpr mfc::UINT_PTR kDaReconnectTimer = 9;

 protected:
  void DoDataExchange(mfc::CDataExchange* dx) override;
  int OnCreate(mfc::LPCREATESTRUCT cs);
  void OnDestroy();
  void OnTimer(mfc::UINT_PTR id);
  void OnCbnSelchangeReadMode();
  mfc::LRESULT OnUaConnectEnded(mfc::WPARAM, mfc::LPARAM);
  mfc::LRESULT OnUaLogLines(mfc::WPARAM, mfc::LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void SetUpGrid(com::ComPtr<IPropertyGrid>& grid, int placeId, const char16_t* firstTitle);
  void FillReadModes();
  void ShowRows(const std::vector<GridRow>& rows);
  void ShowRowsOnly(const std::vector<GridRow>& rows);
  // The last value stays, marked as coming from a server that is gone.
  void ShowConnectionLost();
  uint32_t CurrentPeriod();
  void KillTimers();
  void StopDa();
  void Failed();

  void StartDA();
  // Connects host and server afresh and starts reading in the read mode;
  // false when host or server cannot be reached.
  bool ConnectDa();
  uint32_t DaCheckPeriod();
  void DaConnectionLost();
  void ReconnectDa();
  void ReadDaItem();
  void CheckDaServer();
  bool DaServerRunning();
  static void OnDADataChange(DataChangeArgs* args, void* window);

  void StartUA();
  void StepUA();
  void StartUaConnect();
  void ShowUaConnectFailed(opcua::StatusCode status);
  void ReadUa();
  void OnUaClientState(opcua::Client& client, opcua::SessionState session);
  void ShowUaValue(const opcua::DataValue& value);

  ConfigNode* m_pTag;
  TestTagSetup m_setup;
  int32_t m_nReadMode = 0;
  com::ComPtr<IPropertyGrid> m_paramGrid;
  com::ComPtr<IPropertyGrid> m_replyGrid;
  mfc::CComboBox m_readMode;
  mfc::CEdit m_period;

  std::unique_ptr<opcua::Client> m_client;
  std::unique_ptr<UaConnectAttempt> m_uaConnect;  // has the client while it connects
  std::unique_ptr<UaLogRelay> m_uaLog;            // the client's log lines, from any thread
  bool m_bUaSubscribe = false;                    // started in read mode 0
  int32_t m_nHost = -1;
  int32_t m_nServer = -1;
  int32_t m_nItem = -1;
  bool m_bDaConnected = false;
  bool m_bUaActivated = false;     // the running test's session was up once
  bool m_bUaRefusalShown = false;  // the held-back password was said
  std::vector<GridRow> m_lastRows;
  bool m_bLost = false;
  bool m_bComInitialized = false;
};

}  // namespace qiro::admin
