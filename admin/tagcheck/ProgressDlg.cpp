#include "admin/tagcheck/ProgressDlg.h"

#include <chrono>

#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/FrameMessages.h"
#include "admin/res/TagRefreshDialogs.h"
#include "platform/com/ComError.h"
#include "platform/mfc/App.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/text/Text.h"

namespace qiro::admin {

using namespace mfc;

BEGIN_MESSAGE_MAP(CProgressDlg, CDialog)
  ON_MESSAGE(WM_TAGINFO_COLLECTED, &CProgressDlg::OnTagInfoCollected)
END_MESSAGE_MAP()

namespace {

// What an exception of the worker says.
std::u16string ExceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const com::ComError& e) {
    return e.ErrorMessage() + (e.Description().empty() ? u"" : u": " + e.Description());
  } catch (const std::exception& e) {
    return text::Utf8ToUtf16(e.what());
  } catch (...) {
    return u"unknown error";
  }
}

}  // namespace

CProgressDlg::CProgressDlg(TagChecker check, ConfigNode* server, std::vector<TagCheckResult>* results, CWnd* parent)
    : CDialog(IDD_TAG_PROGRESS, parent),
      m_check(std::move(check)),
      m_pServer(server),
      m_pResults(results),
      m_pFrame(parent) {
  TranslateDialogTemplate(*this);
}

CProgressDlg::~CProgressDlg() {
  // Only when the dialog went without the worker's end (the program closing).
  m_bContinue = false;
  JoinWorker();
}

BOOL CProgressDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CWnd* bar = GetDlgItem(IDC_TAG_PROGRESS_BAR);
  if (bar) {
    bar->SendMessage(PBM_SETRANGE32, 0, 100);
    bar->SendMessage(PBM_SETPOS, 0);
  }
  m_worker = std::thread([this, bar] {
    m_bRunning = true;
    try {
      CollectTagInfo(*m_pServer, m_check, *m_pResults, m_bContinue,
                     [bar](int percent) { PostMessageW(bar, PBM_SETPOS, WPARAM(percent)); });
    } catch (...) {
      // The findings so far stay; the dialog closes as usual and the frame's
      // log tells why the check ended early.
      m_error = ExceptionText(std::current_exception());
    }
    m_bRunning = false;
    PostMessageW(this, WM_TAGINFO_COLLECTED);
  });
  return TRUE;
}

void CProgressDlg::JoinWorker() {
  if (!m_worker.joinable()) return;
  // The worker may wait for this thread to take a log line: serve it.
  while (m_bRunning && IsGuiThread()) {
    if (!PumpQueuedMessages()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_worker.join();
}

LRESULT CProgressDlg::OnTagInfoCollected(WPARAM, LPARAM) {
  // Posted after the worker's last check and log line: joining is quick.
  JoinWorker();
  if (!m_error.empty()) {
    const std::u16string line = FormatStringId(IDS_TAG_CHECK_FAILED, m_error).str();
    CWnd* frame = m_pFrame ? m_pFrame : AfxGetMainWnd();
    if (frame) frame->SendMessage(WM_LOGLINE, 1, LPARAM(line.c_str()));
  }
  EndDialog(IDOK);
  return 0;
}

void CProgressDlg::OnCancel() {
  // The dialog stays until the worker has finished the tag in hand.
  if (m_bRunning) m_bContinue = false;
}

void CProgressDlg::OnOK() {
  // Enter does not close it: the worker's end does.
}

}  // namespace qiro::admin
