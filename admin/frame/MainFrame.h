// The administrator's main window: the configuration tree on the left, the
// caption and the page of the selected item on the right, the log at the
// bottom and the status bar. It owns the service configuration document,
// saves it with every open layer's OPC configuration, controls the service
// and receives the private messages through which the pages change the
// tree and the documents.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "admin/frame/Bars.h"
#include "admin/frame/ServiceControl.h"
#include "admin/servers/FrameMessages.h"
#include "admin/pages/TreePropertyPage.h"
#include "admin/servers/ServerParams.h"
#include "admin/tree/TreeModel.h"
#include "common/config/ServiceConfig.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/ImageList.h"
#include "platform/mfc/ListCtrl.h"

namespace qiro::admin {

// Commands and windows of the frame.
inline constexpr mfc::UINT ID_FILE_SAVE_CONFIG = 32770;
inline constexpr mfc::UINT ID_SERVICE_START = 32771;
inline constexpr mfc::UINT ID_SERVICE_STOP = 32772;
inline constexpr mfc::UINT ID_SERVICE_RESTART = 32773;
inline constexpr mfc::UINT ID_VIEW_LOG = 32777;
inline constexpr mfc::UINT ID_LOG_CLEAR = 32778;
inline constexpr mfc::UINT ID_LOG_SAVE = 32779;
inline constexpr mfc::UINT IDC_CONFIG_TREE = 1128;
inline constexpr mfc::UINT IDC_LOG_LIST = 1112;
inline constexpr mfc::UINT IDC_CAPTION_BAR = 1032;
inline constexpr mfc::UINT IDW_TREE_BAR = 0xE820;
inline constexpr mfc::UINT IDW_LOG_BAR = 0xE821;
inline constexpr mfc::UINT kServiceTimer = 1;

// The frame's page area geometry: how far the tree and log bars give way,
// or the frame grows, so that the page keeps its minimum size.
struct FrameLayoutPlan {
  int treeWidth = 0;
  int logHeight = 0;
  mfc::CSize grow;  // added to the frame's client size
};
// `pageArea`: the page area with the tree bar `treeWidth` wide and the log
// bar `logHeight` high (at least `leastBars`: the tree bar's least width,
// the log bar's least height). While a page is being switched the frame
// grows; otherwise the tree bar (then the log bar, when shown) gives way
// down to its least size before the frame grows.
FrameLayoutPlan PlanFrameLayout(mfc::CSize pageArea, mfc::CSize minPage, mfc::CSize leastBars, int treeWidth,
                                int logHeight, bool logShown, bool switching);

// The wide text in the process ANSI code page; characters it cannot hold
// become its default character.
std::string WideToAnsiCString(std::u16string_view text);

// The page area: its first child (the page) fills it.
class CClientWnd : public mfc::CWnd {
 public:
  void OnSize(mfc::UINT type, int cx, int cy);

 protected:
  DECLARE_MESSAGE_MAP()
};

class CMainFrame : public mfc::CFrameWnd, public PageFrame {
 public:
  // Makes the page of a tree item kind, or null for a kind without a page
  // (by default the program's pages).
  using PageFactory = std::function<std::unique_ptr<CTreePropertyPage>(int kind)>;
  // The add-server dialog: false when cancelled, else the server kind (0
  // OPC DA, 1 OPC UA, 2 REST) and its parameters.
  using AddServerDialog = std::function<bool(int& kind, OPCServerParams& params)>;

  CMainFrame();
  ~CMainFrame() override;

  // The frame the log callbacks send WM_LOGLINE to; null once it is gone.
  static CMainFrame* Instance();

  // ---- what the pages use ----
  void SetModified() { m_bModified = 1; }
  void SetModifiedFlag() override { SetModified(); }
  bool IsModified() const { return m_bModified != 0; }
  ServiceConfigHolder& Config() { return *m_config; }
  mfc::CTreeCtrl& Tree() { return m_wndTree; }
  mfc::CListCtrl& LogList() { return m_wndLogList; }
  CCaptionBar& Caption() { return m_wndCaptionBar; }
  CTreeBar& TreeBar() { return m_wndTreeBar; }
  CLogBar& LogBar() { return m_wndLogBar; }
  CTreePropertyPage* CurrentPage() const { return m_pPage.get(); }
  mfc::HTREEITEM SelectedItem() const { return m_hSelItem; }
  int ServiceStateValue() const { return m_nServiceState; }
  bool LogShown() const { return m_bLogVisible != 0; }
  mfc::CSize MinPageSize() const { return m_sizeMinPage; }
  int DesiredTreeWidth() const { return m_nTreeWidth; }
  int DesiredLogHeight() const { return m_nLogHeight; }

  // Seams: the pages (the program's by default) and the add-server dialog.
  static void SetPageFactory(PageFactory factory);
  static void SetAddServerDialog(AddServerDialog dialog);
  void SetServiceController(ServiceController controller) { m_service = std::move(controller); }

  // ---- the tree ----
  void BuildTree();
  mfc::HTREEITEM FindItemByData(const CTreeItem* record) const;
  mfc::HTREEITEM FindItemByNode(const ConfigNode* element) const;
  int OpenLayer(mfc::HTREEITEM item);
  void CloseLayer(mfc::HTREEITEM item);
  int FillServers(mfc::HTREEITEM folder);
  mfc::HTREEITEM FindOrAddFolderPath(mfc::HTREEITEM start, std::u16string_view path);
  void ShowPage(CTreeItem* item);

  // ---- commands ----
  // The page in view hands over its edits first. FALSE when the page
  // refused them (it said why; nothing is asked or written), a write
  // failed, or the user kept a file that changed since it was read from
  // being written over (the modified flag then stays set); TRUE when
  // nothing was to be saved, the user declined, or all was written.
  mfc::BOOL OnSave();
  void OnSaveCommand() { OnSave(); }
  void OnExit();
  void OnHelpIndex();
  void OnServiceStart();
  void OnServiceStop();
  void OnServiceRestart();
  void OnUpdateServiceStart(mfc::CCmdUI* ui);
  void OnUpdateServiceRunning(mfc::CCmdUI* ui);
  void OnViewLog();
  void OnUpdateViewLog(mfc::CCmdUI* ui);
  void OnClearLog();
  void OnSaveLog();
  void QueryServiceState();

  // ---- window ----
  void RecalcLayout(mfc::BOOL notify = mfc::TRUE) override;
  // The tree bar's least width and the log bar's least height.
  mfc::CSize LeastBarSizes() const;
  void GetMessageString(mfc::UINT id, mfc::CString& message) const override;
  mfc::BOOL OnCmdMsg(mfc::UINT id, int code, void* extra, mfc::AFX_CMDHANDLERINFO* info) override;
  mfc::BOOL PreTranslateMessage(mfc::MSG* msg) override;
  mfc::BOOL PreCreateWindow(mfc::CREATESTRUCT& cs) override;

  int OnCreate(mfc::LPCREATESTRUCT cs);
  void OnDestroy();
  void OnTimer(mfc::UINT_PTR id);
  void OnClose();
  void OnActivate(mfc::UINT state, mfc::CWnd* other, mfc::BOOL minimized);
  void OnSetFocus(mfc::CWnd* old);
  void OnContextMenu(mfc::CWnd* wnd, mfc::CPoint point);
  void OnGetMinMaxInfo(mfc::MINMAXINFO* info);
  void OnMouseMove(mfc::UINT flags, mfc::CPoint point);
  void OnLButtonUp(mfc::UINT flags, mfc::CPoint point);
  mfc::LRESULT OnCaptureChanged(mfc::WPARAM, mfc::LPARAM);

  void OnTvnSelChanging(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnTvnSelChanged(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnTvnItemExpanding(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnNmRClickTree(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnTreeBarSizing(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnLogBarSizing(mfc::NMHDR* hdr, mfc::LRESULT* result);

  mfc::LRESULT OnMsgOpenLayer(mfc::WPARAM, mfc::LPARAM);
  mfc::LRESULT OnMsgSaveCloseLayer(mfc::WPARAM, mfc::LPARAM);
  mfc::LRESULT OnMsgAddLayer(mfc::WPARAM, mfc::LPARAM);
  mfc::LRESULT OnMsgDeleteLayer(mfc::WPARAM, mfc::LPARAM);
  mfc::LRESULT OnMsgAddServer(mfc::WPARAM, mfc::LPARAM);
  mfc::LRESULT OnMsgDeleteServer(mfc::WPARAM, mfc::LPARAM);
  mfc::LRESULT OnMsgAddTag(mfc::WPARAM, mfc::LPARAM);
  mfc::LRESULT OnMsgDeleteTag(mfc::WPARAM, mfc::LPARAM);
  mfc::LRESULT OnMsgLogLine(mfc::WPARAM, mfc::LPARAM);
  mfc::LRESULT OnMsgUpdateTag(mfc::WPARAM, mfc::LPARAM);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  // Moves the selection off `item` (next sibling, else previous, else
  // parent) when it is selected, then deletes it.
  void DeleteTreeItem(mfc::HTREEITEM item);
  // When the selection is `item` or below it, selects `target`; a page that
  // refuses is dropped without writing.
  void MoveSelectionOff(mfc::HTREEITEM item, mfc::HTREEITEM target);
  // Unlinks the element from its parent and releases it.
  static void ReleaseElement(ConfigNode* element);
  // The page in view writes what it shows into the documents (a cell still
  // being edited too); FALSE when it refused.
  mfc::BOOL TakePageEdits();
  // The save question and the writes, without the page.
  mfc::BOOL SaveChanges();
  // Asks whether to write over a file that changed since this program read
  // it (`changed`); on "No" the log says that `what` was not saved.
  bool MayOverwrite(bool changed, const std::u16string& question, const std::u16string& what);
  // The service configuration's part of a save; false when it was not written.
  bool SaveServiceConfig();
  // Why the service configuration file was not read at start, if it was not.
  void ReportConfigFileState();
  void SetCaption(mfc::HTREEITEM item);
  // The text in the log and in a box with `icon`; a warning box.
  void Report(const std::u16string& text, mfc::UINT icon);
  void ReportError(const std::u16string& text);
  void ReportHandlerErrorsInTheLog();
  // The drag of a bar's edge: the bar follows the mouse until the button
  // is released or the capture is lost.
  void BeginBarDrag(mfc::UINT bar, int size);
  void EndBarDrag();

  int m_bModified = 0;
  int m_bLogVisible = 1;
  mfc::CStatusBar m_wndStatusBar;
  CTreeBar m_wndTreeBar;
  CLogBar m_wndLogBar;
  mfc::CTreeCtrl m_wndTree;
  mfc::CListCtrl m_wndLogList;
  // Handler errors go to the log bar while the frame exists.
  mfc::ExceptionReporter m_previousReporter;
  std::thread::id m_uiThread;
  CCaptionBar m_wndCaptionBar;
  CClientWnd m_wndClient;
  mfc::CSize m_sizeMinPage{200, 200};
  int m_nTreeWidth;
  int m_nLogHeight;
  mfc::CImageList m_imageList;
  mfc::HTREEITEM m_hSelItem = nullptr;
  CTreeItem* m_pSelItem = nullptr;
  int m_nPageSwitch = 0;
  std::unique_ptr<CTreePropertyPage> m_pPage;
  mfc::CWnd* m_pFocusWnd = nullptr;
  int m_nServiceState = kServiceUnknown;
  ServiceController m_service;
  std::unique_ptr<ServiceConfigHolder> m_config;

  // The edge drag in progress: the bar's id (0: none), where it started.
  mfc::UINT m_nDragBar = 0;
  mfc::CPoint m_ptDragStart;
  int m_nDragStartSize = 0;
};

}  // namespace qiro::admin
