// The modal progress dialog of the OPC UA tag refresh (template 521): a
// worker thread checks the server's tags while the bar advances; Cancel
// stops it after the tag in hand, and the dialog closes once the worker
// has ended and is joined.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "admin/tagcheck/TagInfoCollector.h"
#include "platform/mfc/Dialog.h"

namespace qiro::admin {

// Posted by the worker to the dialog after its last check.
inline constexpr mfc::UINT WM_TAGINFO_COLLECTED = mfc::WM_APP + 0x121;

class CProgressDlg : public mfc::CDialog {
 public:
  // `check` runs on the worker for each tag of `server`; results with a
  // finding go to `results`. An exception ends the check: the findings so
  // far stay, and `parent` (else the main window) gets its text as a log
  // line (WM_LOGLINE). While the dialog runs, the caller touches
  // neither the server's document, nor `results`, nor what `check` uses.
  CProgressDlg(TagChecker check, ConfigNode* server, std::vector<TagCheckResult>* results, mfc::CWnd* parent = nullptr);
  ~CProgressDlg() override;

  mfc::BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override;

  bool Cancelled() const { return !m_bContinue; }

 protected:
  mfc::LRESULT OnTagInfoCollected(mfc::WPARAM, mfc::LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void JoinWorker();

  std::atomic<bool> m_bContinue{true};
  std::atomic<bool> m_bRunning{true};
  std::thread m_worker;
  TagChecker m_check;
  ConfigNode* m_pServer;
  std::vector<TagCheckResult>* m_pResults;
  mfc::CWnd* m_pFrame;     // gets the log line of a failed check
  std::u16string m_error;  // the worker's exception; read after the join
};

}  // namespace qiro::admin
