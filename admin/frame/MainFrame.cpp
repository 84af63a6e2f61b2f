/*
 * Runs the main window: a tree of configuration records, a property page for the selected item, a
 * log, and the saving of the service configuration and the open layers. A new selection first
 * makes the old page take its edits, then fills server folders, builds the page and lays out the
 * bars. Private messages change the document's elements and the tree together and mark the
 * configuration modified. Records point into the documents, so items and pages must go before
 * their elements. While m_nPageSwitch is above zero the selection handlers do nothing, and the
 * layout widens the frame instead of shrinking bars.
 */
#include "admin/frame/MainFrame.h"

#include <algorithm>
#include <cstdio>

#include "admin/gisui/AdminLibraries.h"
#include "admin/gisui/ImageLists.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/pages/PpgLayer.h"
#include "admin/pages/PpgLayerList.h"
#include "admin/pages/PpgOPCConfig.h"
#include "admin/pages/PpgOPCHistory.h"
#include "admin/pages/PpgServerAndTags.h"
#include "admin/res/AdminResources.h"
#include "admin/servers/OpcServerAddDlg.h"
#include "admin/tree/LayerTree.h"
#include "common/doc/ConfigReader.h"
#include "common/layercfg/LayerOpcItem.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "common/config/LayerList.h"
#include "common/config/LayerLogin.h"
#include "platform/com/ComError.h"
#include "platform/mfc/App.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"

namespace qiro::admin {

using namespace mfc;

namespace {

// Set by the constructor and cleared when that frame's window or object goes. A later frame takes
// the place of an earlier one, and the comparison with this before clearing keeps the earlier one
// from wiping out the later one's entry.
CMainFrame* g_frame = nullptr;
// The program's page of each kind of tree item.
std::unique_ptr<CTreePropertyPage> ProgramPage(int kind) {
  // A server and its tags share one page class, so the page itself has to look at the kind of its
  // record. An unknown kind gives null, which ShowPage takes as "no page" and leaves the client
  // area empty.
  switch (kind) {
    case kTreeServiceParams: return std::make_unique<CPpgOPCConfig>();
    case kTreeLayerList: return std::make_unique<CPpgLayerList>();
    case kTreeLayer: return std::make_unique<CPpgLayer>();
    case kTreeServerFolder: return std::make_unique<CPpgOPCFolder>();
    case kTreeServer:
    case kTreeTag: return std::make_unique<CPpgOPCServerAndTags>();
    case kTreeHistory: return std::make_unique<CPpgOPCHistory>();
    default: return nullptr;
  }
}

// The factory is a static inside the function, so it exists from the first use whatever order the
// program's globals are built in. SetPageFactory replaces it, and an empty factory brings
// ProgramPage back.
CMainFrame::PageFactory& Pages() {
  static CMainFrame::PageFactory factory = ProgramPage;
  return factory;
}
// Writes its two outputs only after OK, so on a cancel the caller's kind stays at -1 and the
// parameters stay empty.
bool RunAddServerDialog(int& kind, OPCServerParams& params) {
  COPCServerAddDlg dialog(CMainFrame::Instance());
  if (dialog.DoModal() != IDOK) return false;
  kind = dialog.m_nSelectedKind;
  params = dialog.m_result;
  return true;
}

// OnMsgAddServer calls the dialog through this function object, so SetAddServerDialog can answer
// without showing a window.
CMainFrame::AddServerDialog& AddServerSeam() {
  static CMainFrame::AddServerDialog dialog = RunAddServerDialog;
  return dialog;
}

constexpr UINT kStrLayersRoot = 768;
constexpr UINT kStrServersFolder = 769;
constexpr UINT kStrHistoryFolder = 775;
constexpr UINT kStrOpenLayerFailed = 2048;
constexpr UINT kStrConnecting = 2049;
constexpr UINT kStrSaveQuestion = 2082;
constexpr UINT kStrReady = 57345;
constexpr UINT kLogMenu = 100;
constexpr int kLogMenuPopup = 2;
constexpr char16_t kServiceParamsText[] = u"Параметры службы";
// Texts of the sound forms: a close after a failed save, a failed log save,
// why a layer's OPC configuration was not read.
constexpr UINT kStrCloseUnsaved = 2090;
constexpr UINT kStrLogSaveFailed = 2091;
constexpr UINT kStrLayerItemTooLarge = 2100;
constexpr UINT kStrLayerItemTooDeep = 2101;
constexpr UINT kStrLayerItemNotRead = 2102;
constexpr UINT kStrLayerItemFailed = 2103;
// A layer already in the list; a layer listed again in the configuration;
// an entry kept that may be a layer listed before it.
constexpr UINT kStrLayerListed = 2113;
constexpr UINT kStrLayerRepeated = 2114;
constexpr UINT kStrLayerRepeatKept = 2136;
// A file changed since it was read: the questions and the line of a "No".
constexpr UINT kStrConfigChangedOnDisk = 2130;
constexpr UINT kStrLayerChangedInLayer = 2131;
constexpr UINT kStrNotOverwritten = 2132;
// The service configuration file not read at start, and the copy a save
// kept of it.
constexpr UINT kStrConfigRefused = 2133;
constexpr UINT kStrConfigUnreadable = 2134;
constexpr UINT kStrConfigKeptCopy = 2135;

std::u16string Str(UINT id) { return LoadStringText(nullptr, id).str(); }

// The reason shown below "the layer could not be opened".
std::u16string LayerDocumentProblemText(const LayerDocumentRead& read) {
  // Each known reason has its own text; NotRead leaves the switch for the general one at the end.
  // The size limit is shown in mebibytes, since shifting by 20 divides by 1048576: a limit of
  // 8388608 bytes would read 8.
  switch (read.problem) {
    case LayerDocumentProblem::None: return {};
    case LayerDocumentProblem::TooLarge:
      return FormatStringId(kStrLayerItemTooLarge, text::FormatInt(int32_t(kLayerOpcItemMaxBytes >> 20))).str();
    case LayerDocumentProblem::TooDeep:
      return FormatStringId(kStrLayerItemTooDeep, text::FormatInt(kConfigMaxDepth)).str();
    case LayerDocumentProblem::LayerFailed: return FormatStringId(kStrLayerItemFailed, read.error).str();
    case LayerDocumentProblem::NotRead: break;
  }
  return Str(kStrLayerItemNotRead);
}

}  // namespace

std::string WideToAnsiCString(std::u16string_view text) { return text::Utf16ToAnsi(text); }

BEGIN_MESSAGE_MAP(CClientWnd, CWnd)
  ON_WM_SIZE()
END_MESSAGE_MAP()

void CClientWnd::OnSize(UINT, int cx, int cy) {
  // With no child of that id there is nothing to size. ShowPage sets the id of a page on its way
  // out to 0, so this lookup passes over it while it waits to be destroyed.
  if (CWnd* page = GetDlgItem(int(AFX_IDW_PANE_FIRST))) page->SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOZORDER);
}

// What the page lacks is taken from the bar first and from the frame's size second. With an area
// 300 wide, a page that needs 350, a tree of 200 and a least width of 180, the shortfall is 50:
// the tree would drop to 150, is held at 180, and the frame grows by the other 30. The height
// works the same way with the log bar.
FrameLayoutPlan PlanFrameLayout(CSize area, CSize minPage, CSize leastBars, int treeWidth, int logHeight, bool logShown,
                                bool switching) {
  FrameLayoutPlan plan{treeWidth, logHeight, CSize(0, 0)};
  const int dw = minPage.cx - area.cx;
  if (dw > 0) {
    // When a page is being changed the bars keep the sizes they have and the frame takes the whole
    // shortfall: 50 missing pixels widen it by 50.
    if (switching) {
      plan.grow.cx = dw;
    } else {
      plan.treeWidth = treeWidth - dw;
      if (plan.treeWidth < leastBars.cx) {
        // Must be worked out before the next line raises the width to the minimum, or the
        // difference would be zero.
        plan.grow.cx = leastBars.cx - plan.treeWidth;
        plan.treeWidth = leastBars.cx;
      }
    }
  }
  const int dh = minPage.cy - area.cy;
  if (dh > 0) {
    if (switching || !logShown) {
      plan.grow.cy = dh;  // a hidden log bar has nothing to give
    } else {
      plan.logHeight = logHeight - dh;
      if (plan.logHeight < leastBars.cy) {
        plan.grow.cy = leastBars.cy - plan.logHeight;
        plan.logHeight = leastBars.cy;
      }
    }
  }
  return plan;
}

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_WM_CLOSE()
  ON_WM_ACTIVATE()
  ON_WM_SETFOCUS()
  ON_WM_CONTEXTMENU()
  ON_WM_GETMINMAXINFO()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_MESSAGE(WM_CAPTURECHANGED, &CMainFrame::OnCaptureChanged)
  ON_COMMAND(ID_FILE_SAVE_CONFIG, &CMainFrame::OnSaveCommand)
  ON_COMMAND(ID_APP_EXIT, &CMainFrame::OnExit)
  ON_COMMAND(ID_HELP_INDEX, &CMainFrame::OnHelpIndex)
  ON_COMMAND(ID_SERVICE_START, &CMainFrame::OnServiceStart)
  ON_COMMAND(ID_SERVICE_STOP, &CMainFrame::OnServiceStop)
  ON_COMMAND(ID_SERVICE_RESTART, &CMainFrame::OnServiceRestart)
  ON_UPDATE_COMMAND_UI(ID_SERVICE_START, &CMainFrame::OnUpdateServiceStart)
  ON_UPDATE_COMMAND_UI(ID_SERVICE_STOP, &CMainFrame::OnUpdateServiceRunning)
  ON_UPDATE_COMMAND_UI(ID_SERVICE_RESTART, &CMainFrame::OnUpdateServiceRunning)
  ON_COMMAND(ID_VIEW_LOG, &CMainFrame::OnViewLog)
  ON_UPDATE_COMMAND_UI(ID_VIEW_LOG, &CMainFrame::OnUpdateViewLog)
  ON_COMMAND(ID_LOG_CLEAR, &CMainFrame::OnClearLog)
  ON_COMMAND(ID_LOG_SAVE, &CMainFrame::OnSaveLog)
  ON_NOTIFY(TVN_SELCHANGING, IDC_CONFIG_TREE, &CMainFrame::OnTvnSelChanging)
  ON_NOTIFY(TVN_SELCHANGED, IDC_CONFIG_TREE, &CMainFrame::OnTvnSelChanged)
  ON_NOTIFY(TVN_ITEMEXPANDING, IDC_CONFIG_TREE, &CMainFrame::OnTvnItemExpanding)
  ON_NOTIFY(NM_RCLICK, IDC_CONFIG_TREE, &CMainFrame::OnNmRClickTree)
  ON_NOTIFY(kBarSizingNotify, IDW_TREE_BAR, &CMainFrame::OnTreeBarSizing)
  ON_NOTIFY(kBarSizingNotify, IDW_LOG_BAR, &CMainFrame::OnLogBarSizing)
  ON_MESSAGE(WM_OPENLAYER, &CMainFrame::OnMsgOpenLayer)
  ON_MESSAGE(WM_SAVECLOSELAYER, &CMainFrame::OnMsgSaveCloseLayer)
  ON_MESSAGE(WM_ADDLAYER, &CMainFrame::OnMsgAddLayer)
  ON_MESSAGE(WM_DELETELAYER, &CMainFrame::OnMsgDeleteLayer)
  ON_MESSAGE(WM_ADDSERVER, &CMainFrame::OnMsgAddServer)
  ON_MESSAGE(WM_DELETESERVER, &CMainFrame::OnMsgDeleteServer)
  ON_MESSAGE(WM_ADDTAG, &CMainFrame::OnMsgAddTag)
  ON_MESSAGE(WM_DELETETAG, &CMainFrame::OnMsgDeleteTag)
  ON_MESSAGE(WM_LOGLINE, &CMainFrame::OnMsgLogLine)
  ON_MESSAGE(WM_UPDATETAG, &CMainFrame::OnMsgUpdateTag)
END_MESSAGE_MAP()

CMainFrame::CMainFrame()
    : m_nTreeWidth(ScaleToScreen(200)),
      m_nLogHeight(ScaleToScreen(100)),
      m_config(std::make_unique<ServiceConfigHolder>(MakeServiceConfigHolder())) {
  g_frame = this;
  // The file is read before there is a window to report in, so the outcome waits in m_config until
  // OnCreate calls ReportConfigFileState.
  LoadServiceConfigDocument(*m_config);
}

CMainFrame::~CMainFrame() {
  if (g_frame == this) g_frame = nullptr;
  // The window has to go here, while the members still exist: OnDestroy works on the tree, the
  // page and the stored reporter. Left to the base class destructor, they would already be gone.
  if (m_hWnd) DestroyWindow();
  m_pPage.reset();
}

CMainFrame* CMainFrame::Instance() { return g_frame; }
void CMainFrame::SetPageFactory(PageFactory factory) { Pages() = factory ? std::move(factory) : ProgramPage; }
void CMainFrame::SetAddServerDialog(AddServerDialog dialog) {
  AddServerSeam() = dialog ? std::move(dialog) : RunAddServerDialog;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
  cs.style |= WS_CLIPCHILDREN;
  return CFrameWnd::PreCreateWindow(cs);
}

namespace {

// The tree bar's 200 pixels were measured in the dialog font of Windows, 6
// pixels a character at 96 dots per inch; where the toolkit's font is wider
// the bar widens with it, so the tree's own texts stay in view.
int TreeBarWidthForText(CWnd& frame) {
  // A rectangle of 4 by 8 dialog units is one average character of the dialog font. A character 6
  // pixels wide gives 200, one of 8 gives 200 * 8 / 6 rounded to 267, and a narrower one is held
  // at 200.
  CRect character(0, 0, 4, 8);  // an average character in dialog units
  frame.MapDialogRect(&character);
  return std::max(ScaleToScreen(200), MulDiv(200, character.Width(), 6));
}

}  // namespace

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_nTreeWidth = TreeBarWidthForText(*this);
  SetMenu(LoadMenuEx(nullptr, IDR_MAINFRAME));
  CString title = LoadStringText(nullptr, IDR_MAINFRAME);
  if (!title.IsEmpty()) SetWindowText(title);

  if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP)) return -1;
  const UINT messagePane = 0;
  m_wndStatusBar.SetIndicators(&messagePane, 1);
  m_wndStatusBar.SetPaneText(0, Str(kStrReady).c_str());

  m_wndLogBar.Create(this, WS_CHILD | (m_bLogVisible ? WS_VISIBLE : 0) | CBRS_ALIGN_BOTTOM, IDW_LOG_BAR);
  // FitChild returns at once without m_bFitChild, so the flag has to be set before the first
  // layout sizes the bar; otherwise the list would keep its empty rectangle. The tree bar needs
  // the same.
  m_wndLogBar.m_bSizable = m_wndLogBar.m_bFitChild = 1;
  m_wndLogList.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER, RECT{},
                      &m_wndLogBar, IDC_LOG_LIST);
  m_wndLogList.ModifyStyleEx(0, WS_EX_CLIENTEDGE);
  // In report mode a row has no text without a column. There is one, 2000 wide and without a
  // header, so that long lines are not cut short at the edge of the bar.
  m_wndLogList.InsertColumn(0, u"", LVCFMT_LEFT, 2000);

  m_wndTreeBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_LEFT, IDW_TREE_BAR);
  m_wndTreeBar.m_bSizable = m_wndTreeBar.m_bFitChild = 1;
  m_wndTree.Create(
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_DISABLEDRAGDROP | TVS_SHOWSELALWAYS,
      RECT{}, &m_wndTreeBar, IDC_CONFIG_TREE);
  m_wndTree.ModifyStyleEx(0, WS_EX_CLIENTEDGE);

  m_wndCaptionBar.CreateCaptionFont(BYTE(GetModuleLanguage(nullptr).charset));
  m_wndCaptionBar.Create(this, IDC_CAPTION_BAR);
  m_wndClient.CreateEx(WS_EX_CONTROLPARENT | WS_EX_CLIENTEDGE, u"QiroClientWnd", u"",
                       WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, RECT{}, this, AFX_IDW_PANE_FIRST);

  // The skin is optional: without a UI root the windows keep their plain look.
  if (IUiRoot* ui = GisUiRoot()) {
    for (CWnd* w : std::initializer_list<CWnd*>{&m_wndTree, &m_wndClient, &m_wndLogList}) ui->raw_SkinWindow(w, -2);
  }
  if (CreateImageListFromBitmap(m_imageList, IDB_TREE_IMAGES)) m_wndTree.SetImageList(&m_imageList, TVSIL_NORMAL);
  // Comes before BuildTree, so that the first records inserted are already covered.
  OwnTreeItemRecords(m_wndTree);
  BuildTree();
  // Has to follow the creation of the log list and the tree, as a report writes a log row before
  // it shows its box.
  ReportConfigFileState();
  SetTimer(kServiceTimer, 1000);
  ReportHandlerErrorsInTheLog();
  return 0;
}

// A handler that ends on an error leaves its reason in the log bar; errors on
// other threads keep the previous reporter.
void CMainFrame::ReportHandlerErrorsInTheLog() {
  // The reporter can be called on other threads, while the log list belongs to this one. The
  // stored id also tells OnDestroy that a reporter was installed.
  m_uiThread = std::this_thread::get_id();
  m_previousReporter = mfc::SetExceptionReporter([this](std::u16string_view text) {
    if (std::this_thread::get_id() != m_uiThread || !m_wndLogList.m_hWnd) {
      if (m_previousReporter) m_previousReporter(text);
      return;
    }
    std::u16string line(text);
    std::replace(line.begin(), line.end(), u'\n', u' ');
    OnMsgLogLine(1, reinterpret_cast<LPARAM>(line.c_str()));
  });
}

void CMainFrame::OnDestroy() {
  g_frame = g_frame == this ? nullptr : g_frame;
  // A default id means that creation ended before the reporter was installed, so there is nothing
  // to put back. Otherwise the earlier reporter must return now, because the installed one holds
  // this frame's pointer.
  if (m_uiThread != std::thread::id()) {
    mfc::SetExceptionReporter(std::move(m_previousReporter));
    m_uiThread = {};
  }
  EndBarDrag();
  KillTimer(kServiceTimer);
  // The records go with their items while the tree still exists.
  m_hSelItem = nullptr;
  m_pSelItem = nullptr;
  // The page goes before the items, since it works on a record that goes with its item. The
  // selection fields were cleared first, so nothing refers to a record during the clean-up.
  if (m_pPage && m_pPage->m_hWnd) m_pPage->DestroyWindow();
  m_pPage.reset();
  if (m_wndTree.m_hWnd) m_wndTree.DeleteAllItems();
  CWnd::OnDestroy();
}

// ---- tree ------------------------------------------------------------------------------------

void CMainFrame::BuildTree() {
  // Deleting the items moves the selection about. Without the raised counter, OnTvnSelChanged
  // would build pages for records that are about to go. It is a counter and not a flag, so that
  // nested switches work.
  ++m_nPageSwitch;  // no page while the tree is rebuilt
  m_wndTree.DeleteAllItems();
  --m_nPageSwitch;
  ConfigTree* doc = m_config->document.get();
  if (!doc) return;
  // The order of the two roots matters: OnMsgAddLayer and SaveChanges find the layer list as the
  // item after the first root. Another root between them would break both.
  InsertRecordItem(m_wndTree, TVI_ROOT,
                   std::make_unique<CTreeItemRoot>(kTreeServiceParams, kServiceParamsText, FindServiceParams(doc)),
                   kImageRoot, kImageRoot, false);
  ConfigNode* layers = FindServiceLayers(doc);
  HTREEITEM root = InsertRecordItem(m_wndTree, TVI_ROOT,
                                    std::make_unique<CTreeItemRoot>(kTreeLayerList, Str(kStrLayersRoot), layers),
                                    kImageRoot, kImageRoot, false);
  // Without a layers element the root item is still shown, with a null element; OnMsgAddLayer then
  // refuses to add to it.
  if (layers) {
    // A layer listed twice (by hand, or by an older program) gets one item,
    // so that no save writes one copy of its document over the other. An
    // entry the service may open as a layer of its own (another account, a
    // relative path it resolves elsewhere) stays: the save asks before one
    // item writes over what another stored.
    std::vector<KeptLayerRepeat> kept;
    for (const std::u16string& path : RemoveRepeatedLayers(layers, &kept)) {
      const std::u16string line = FormatStringId(kStrLayerRepeated, path).str();
      OnMsgLogLine(1, reinterpret_cast<LPARAM>(line.c_str()));
    }
    for (const KeptLayerRepeat& repeat : kept) {
      const std::u16string line = FormatStringId2(kStrLayerRepeatKept, repeat.path, repeat.listedPath).str();
      OnMsgLogLine(1, reinterpret_cast<LPARAM>(line.c_str()));
    }
    for (ConfigNode* e = layers->firstChild; e; e = e->nextSibling) {
      // The element name is compared without regard to case. Other nodes, and layers with an empty
      // path, get no item but stay in the document.
      if (e->kind != kConfigElement || !text::EqualsNoCase(e->GetName(), kLayerElement)) continue;
      std::u16string path = e->GetAttribute(kLayerPath);
      if (path.empty()) continue;
      InsertRecordItem(m_wndTree, root, std::make_unique<CTreeItemLayer>(path, e), kImageLayerClosed, kImageLayerClosed,
                       true);
    }
  }
  m_wndTree.Expand(root, TVE_EXPAND);
  // The counter is down again, so this selection runs through OnTvnSelChanged and brings up the
  // page of the layer list.
  m_wndTree.SelectItem(root);
}

HTREEITEM CMainFrame::FindItemByData(const CTreeItem* record) const { return admin::FindItemByData(m_wndTree, record); }
HTREEITEM CMainFrame::FindItemByNode(const ConfigNode* element) const {
  return admin::FindItemByNode(m_wndTree, element);
}
HTREEITEM CMainFrame::FindOrAddFolderPath(HTREEITEM start, std::u16string_view path) {
  return admin::FindOrAddFolderPath(m_wndTree, start, path);
}

// The log row is written before the modal box opens, so it is there while the box waits. The box
// keeps the line breaks; the row gets spaces in their place.
void CMainFrame::Report(const std::u16string& text, UINT icon) {
  std::u16string line = text;
  std::replace(line.begin(), line.end(), u'\n', u' ');  // one log row
  OnMsgLogLine(1, reinterpret_cast<LPARAM>(line.c_str()));
  AfxMessageBox(text.c_str(), icon);
}

void CMainFrame::ReportError(const std::u16string& text) { Report(text, MB_ICONWARNING); }

void CMainFrame::ReportConfigFileState() {
  const std::u16string path = text::Utf8ToUtf16(m_config->path);
  // The other states say nothing; these two carry their reason in the refusal text.
  if (m_config->fileState == ServiceConfigFileState::Refused)
    ReportError(FormatStringId2(kStrConfigRefused, path, m_config->refusal).str());
  else if (m_config->fileState == ServiceConfigFileState::Unreadable)
    ReportError(FormatStringId2(kStrConfigUnreadable, path, m_config->refusal).str());
}

// Returns 1 when the layer is open at the end, including when it was open before, and 0 when it is
// not. The steps go from the layer to its document, its structure and then the folders in the
// tree, so a failure in the first two leaves no new items under the layer.
int CMainFrame::OpenLayer(HTREEITEM item) {
  CTreeItem* record = RecordOf(m_wndTree, item);
  if (!record || record->kind != kTreeLayer) return 0;
  auto* layer = static_cast<CTreeItemLayer*>(record);
  // A second pass would insert the folders twice. OnMsgOpenLayer relies on this early return too:
  // its Expand can come back here through OnTvnItemExpanding.
  if (layer->layer) return 1;
  CWaitCursor wait;
  SetMessageText(FormatStringId(kStrConnecting, layer->text));
  IGisRoot* gis = TheAdminLibraries().gisRoot;
  try {
    if (gis) {
      // The path with its login lives only for this call.
      std::u16string path = LayerOpenPath(*layer->element);
      layer->layer = gis->OpenLayer(path);
      std::fill(path.begin(), path.end(), u'\0');
    }
  } catch (const com::ComError& e) {
    layer->layer.Reset();
    OnMsgLogLine(1, reinterpret_cast<LPARAM>(e.ErrorMessage().c_str()));
  }
  // A missing GIS root and an open that threw both end here. The status line must be set back on
  // each way out, or it would go on saying that the program is connecting.
  if (!layer->layer) {
    AfxMessageBox(FormatStringId(kStrOpenLayerFailed, layer->text), MB_ICONWARNING);
    SetMessageText(Str(kStrReady).c_str());
    return 0;
  }
  const LayerDocumentRead read = ReadLayerDocument(*layer);
  if (!read.Loaded()) {
    // The layer stays closed; the rest of the tree and its edits go on.
    ReportError(FormatStringId(kStrOpenLayerFailed, layer->text).str() + u"\n" + LayerDocumentProblemText(read));
    SetMessageText(Str(kStrReady).c_str());
    return 0;
  }
  try {
    layer->LoadLayerStructure(TheAdminLibraries().databaseRoot);
  } catch (const com::ComError& e) {
    // The folders still come; the structure is what was read before the error.
    OnMsgLogLine(1, reinterpret_cast<LPARAM>(e.ErrorMessage().c_str()));
  }
  const LayerFolderItems folders =
      InsertLayerFolders(m_wndTree, item, *layer, Str(kStrServersFolder), Str(kStrHistoryFolder));
  // CloseLayer undoes both marks, the open image and the bold text.
  m_wndTree.SetItemImage(item, kImageLayerOpen, kImageLayerOpen);
  m_wndTree.SetItemState(item, TVIS_BOLD, TVIS_BOLD);
  if (folders.tags > 0) SetModified();  // as WM_ADDTAG marks each tag
  SetMessageText(Str(kStrReady).c_str());
  return 1;
}

// The reverse of OpenLayer, and it saves nothing: a caller that wants the edits kept must save
// first, as OnMsgSaveCloseLayer does.
void CMainFrame::CloseLayer(HTREEITEM item) {
  CTreeItem* record = RecordOf(m_wndTree, item);
  if (!record || record->kind != kTreeLayer) return;
  auto* layer = static_cast<CTreeItemLayer*>(record);
  m_wndTree.Expand(item, TVE_COLLAPSE);
  // The selection leaves the children first, so no page keeps their records.
  for (HTREEITEM c = m_wndTree.GetChildItem(item); c; c = m_wndTree.GetNextSiblingItem(c)) MoveSelectionOff(c, item);
  while (HTREEITEM child = m_wndTree.GetChildItem(item)) m_wndTree.DeleteItem(child);
  // The records below the item point into this document, so it can be dropped only now that they
  // are deleted.
  layer->layer.Reset();
  layer->document.reset();
  layer->storedBytes.clear();
  layer->highestTagId = -1;
  m_wndTree.SetItemImage(item, kImageLayerClosed, kImageLayerClosed);
  // Clearing TVIS_EXPANDEDONCE is what makes the layer openable again: OnTvnItemExpanding calls
  // OpenLayer only while that bit is not set.
  m_wndTree.SetItemState(item, 0, TVIS_BOLD | TVIS_EXPANDEDONCE | TVIS_EXPANDED);
  TVITEM marker;
  marker.mask = TVIF_HANDLE | TVIF_CHILDREN;
  marker.hItem = item;
  // The children are gone, so the tree would drop the expand button. A stated count of 1 keeps it,
  // and with it the user's way to reopen the layer.
  marker.cChildren = 1;
  m_wndTree.SetItem(&marker);
}

int CMainFrame::FillServers(HTREEITEM folderItem) {
  CTreeItem* record = RecordOf(m_wndTree, folderItem);
  if (!record || record->kind != kTreeServerFolder) return 0;
  auto* folder = static_cast<CTreeItemOPCFolder*>(record);
  // A folder is filled on its first selection; later ones stop here, so viewing it again does not
  // mark the configuration modified a second time.
  if (folder->filled) return 1;
  CWaitCursor wait;
  m_wndTree.Expand(folderItem, TVE_COLLAPSE);
  // Moves the selection up to the folder before the filling starts, so no page holds a record from
  // below it meanwhile.
  for (HTREEITEM c = m_wndTree.GetChildItem(folderItem); c; c = m_wndTree.GetNextSiblingItem(c))
    MoveSelectionOff(c, folderItem);
  if (FillServerFolder(m_wndTree, folderItem) > 0) SetModified();  // as WM_ADDTAG marks each tag
  return 1;
}

// Puts the page for the item into the client window and retires the old one. A null item, a kind
// without a page, a record the page refuses or a window that cannot be created all leave the
// client area empty, and the old page goes in those cases too.
void CMainFrame::ShowPage(CTreeItem* item) {
  std::unique_ptr<CTreePropertyPage> page;
  if (item && Pages()) page = Pages()(item->kind);
  if (page) {
    // The record is set before the window is created, so the page already knows its item while its
    // controls are being set up.
    if (page->SetItem(item) && page->CreatePage(&m_wndClient)) {
      page->ModifyStyle(WS_CAPTION, 0);
      CRect r;
      page->GetWindowRect(&r);
      // Measured after the caption is removed and before the page is stretched over the client
      // area. This natural size is the minimum that RecalcLayout and OnGetMinMaxInfo work with;
      // measured later it would be the size of the client area.
      m_sizeMinPage = CSize(r.Width(), r.Height());
      page->SetDlgCtrlID(kPageControlId);
      CRect client;
      m_wndClient.GetClientRect(&client);
      page->SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(), SWP_SHOWWINDOW | SWP_NOZORDER);
    } else {
      page.reset();
    }
  }
  // The old page may be running the handler that led here: hide it now,
  // destroy it once that handler has returned.
  if (std::unique_ptr<CTreePropertyPage> old = std::move(m_pPage)) {
    if (old->m_hWnd) {
      old->ShowWindow(SW_HIDE);
      // Takes the page out of lookups by id, since the new page has its own id while the old
      // window still exists.
      old->SetDlgCtrlID(0);
    }
    // Shared ownership keeps the lambda copyable, which a captured unique_ptr would not. The last
    // copy deletes the page object, after its window has been destroyed.
    std::shared_ptr<CTreePropertyPage> later(old.release());
    RunAfterCurrentEvent([later] {
      if (later->m_hWnd) later->DestroyWindow();
    });
  }
  m_pPage = std::move(page);
  // The raised counter tells the layout that this is a page change, so a larger page widens the
  // frame and leaves the bar sizes alone.
  ++m_nPageSwitch;
  RecalcLayout();
  --m_nPageSwitch;
}

void CMainFrame::SetCaption(HTREEITEM item) {
  int image = 0, selected = 0;
  HICON icon = nullptr;
  if (item && m_wndTree.GetItemImage(item, image, selected) && m_imageList.GetSafeHandle())
    icon = ImageList_GetIcon(m_imageList, image, ILD_NORMAL);
  // The handle passes to the caption bar, which destroys the icon it held before. Null is sent as
  // well, so that an item without an image does not keep the last icon.
  m_wndCaptionBar.SendMessage(STM_SETICON, WPARAM(icon));
  CTreeItem* record = RecordOf(m_wndTree, item);
  // Browse folders have no record, so their text comes from the tree item; with no item at all the
  // caption is emptied.
  CString text = record ? CString(record->text) : (item ? m_wndTree.GetItemText(item) : CString());
  m_wndCaptionBar.SetWindowText(text);
}

// Gives the page its chance to refuse: when UpdateData fails, the result of 1 keeps the selection
// where it is, and with it the page and its edits.
void CMainFrame::OnTvnSelChanging(NMHDR*, LRESULT* result) {
  *result = 0;
  if (m_nPageSwitch) return;
  m_pFocusWnd = nullptr;
  if (m_pPage && m_pPage->m_hWnd && !m_pPage->UpdateData(TRUE)) {
    // Remembers the control that had the focus, so that OnSetFocus can return there and not to the
    // tree.
    m_pFocusWnd = CWnd::GetFocus();
    *result = 1;
  }
}

void CMainFrame::OnTvnSelChanged(NMHDR* hdr, LRESULT* result) {
  *result = 0;
  if (m_nPageSwitch) return;
  auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
  m_hSelItem = nm->itemNew.hItem;
  m_pSelItem = RecordOf(m_wndTree, m_hSelItem);
  // The folder is filled before its page is built, so the page starts from the completed folder.
  if (m_pSelItem && m_pSelItem->kind == kTreeServerFolder) FillServers(m_hSelItem);
  ShowPage(m_pSelItem);
  SetCaption(m_hSelItem);
}

void CMainFrame::OnTvnItemExpanding(NMHDR* hdr, LRESULT* result) {
  *result = 0;
  auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
  HTREEITEM item = nm->itemNew.hItem;
  // Only the first expansion of an item can open a layer; the tree sets TVIS_EXPANDEDONCE after
  // it, and CloseLayer clears it again.
  if ((nm->action & TVE_EXPAND) && !(m_wndTree.GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE)) {
    CTreeItem* record = RecordOf(m_wndTree, item);
    // A layer that does not open stays as a closed one is: not expanded, so
    // that the next expansion tries again.
    if (record && record->kind == kTreeLayer && !OpenLayer(item)) *result = 1;
  }
}

void CMainFrame::OnNmRClickTree(NMHDR*, LRESULT* result) {
  *result = 0;
  HTREEITEM drop = m_wndTree.GetDropHilightItem();
  // A right click highlights the item under the pointer without selecting it. Selecting it here
  // makes the page and the click refer to the same item; if the current page refuses, the result
  // of 1 stops the default handling of the click.
  if (drop && drop != m_wndTree.GetSelectedItem()) *result = m_wndTree.SelectItem(drop) ? 0 : 1;
}

// ---- messages ---------------------------------------------------------------------------------

LRESULT CMainFrame::OnMsgOpenLayer(WPARAM wParam, LPARAM lParam) {
  // Non-zero wParam means lParam is a tree record, zero means it is a configuration element.
  // OnMsgSaveCloseLayer reads wParam the other way round, so the two must not be sent with the
  // same arguments.
  HTREEITEM item = wParam ? FindItemByData(reinterpret_cast<CTreeItem*>(lParam))
                          : FindItemByNode(reinterpret_cast<ConfigNode*>(lParam));
  if (!item || !OpenLayer(item)) return 0;
  m_wndTree.Expand(item, TVE_EXPAND);
  m_wndTree.SelectItem(item);
  return 1;
}

LRESULT CMainFrame::OnMsgSaveCloseLayer(WPARAM wParam, LPARAM lParam) {
  // 0: a layer item (the layer page); 1: a "Layer" element (the layer list).
  HTREEITEM item = wParam ? FindItemByNode(reinterpret_cast<ConfigNode*>(lParam))
                          : FindItemByData(reinterpret_cast<CTreeItem*>(lParam));
  if (!item) return 0;
  // A write that failed keeps the layer open with its edits.
  if (!OnSave()) return 0;
  // Also reached after "No" to the save question, because SaveChanges returns TRUE then; the
  // unsaved edits go with the document.
  CloseLayer(item);
  return 0;
}

LRESULT CMainFrame::OnMsgAddLayer(WPARAM wParam, LPARAM) {
  IGisRoot* gis = TheAdminLibraries().gisRoot;
  if (!gis) return 0;
  char16_t path[260] = {};
  // A cancelled dialog and an empty path both end without a change. The buffer's 260 characters
  // are passed along as its capacity.
  if (!gis->ChooseLayerFile(0, 3, 4, path, 260, 0) || !path[0]) return 0;
  HTREEITEM root = m_wndTree.GetNextSiblingItem(m_wndTree.GetRootItem());
  auto* rootRecord = static_cast<CTreeItemRoot*>(RecordOf(m_wndTree, root));
  if (!rootRecord || !rootRecord->element) return 0;
  // Two items of one layer would each save their own copy of its document.
  if (const ConfigNode* listed = FindListedLayer(rootRecord->element, path)) {
    AfxMessageBox(FormatStringId(kStrLayerListed, listed->GetAttribute(kLayerPath)), MB_ICONWARNING);
    return 0;
  }
  // The element is added to the document first because the new record points to it. It starts with
  // the Windows login switched on and an empty account, for the layer page to change.
  ConfigNode* layer = rootRecord->element->AddElement(kLayerElement);
  layer->SetAttribute(kLayerPath, path);
  layer->SetAttribute(kLayerWinLogin, u"true");
  layer->SetAttribute(kLayerUserName, u"");
  layer->SetAttribute(kLayerPassword, u"");
  HTREEITEM item = InsertRecordItem(m_wndTree, root, std::make_unique<CTreeItemLayer>(path, layer), kImageLayerClosed,
                                    kImageLayerClosed, true);
  // Non-zero wParam asks for the new layer to be selected, which can be refused by the current
  // page; the layer is added in either case.
  if (wParam && item) m_wndTree.SelectItem(item);
  SetModified();
  return 0;
}

// Detaches the element from its parent, then releases it. An element without a parent, or one the
// parent does not give up, is left alone. The tree item must be gone by then, as its record holds
// this pointer.
void CMainFrame::ReleaseElement(ConfigNode* element) {
  if (ConfigNode* parent = element->GetParent()) {
    if (parent->RemoveChild(element)) element->Release();
  }
}

// Makes sure the selection is neither on the item nor below it before the item is deleted. A
// selection elsewhere stays as it is.
void CMainFrame::MoveSelectionOff(HTREEITEM item, HTREEITEM target) {
  bool inside = false;
  // Climbs from the selected item to the root. For a selected tag this finds its browse folder,
  // server, server folder and layer in turn, so deleting any of them moves the selection.
  for (HTREEITEM s = m_wndTree.GetSelectedItem(); s && !inside; s = m_wndTree.GetParentItem(s)) inside = s == item;
  if (!inside) return;
  m_wndTree.SelectItem(target);
  // A page that refused to let go still shows what is about to go: drop it.
  for (HTREEITEM s = m_wndTree.GetSelectedItem(); s; s = m_wndTree.GetParentItem(s)) {
    if (s != item) continue;
    // The raised counter gets past the refusal in OnTvnSelChanging, but it silences
    // OnTvnSelChanged too. That is why the selection fields, the page and the caption are updated
    // by hand below.
    ++m_nPageSwitch;
    m_wndTree.SelectItem(target);
    --m_nPageSwitch;
    m_hSelItem = m_wndTree.GetSelectedItem();
    m_pSelItem = RecordOf(m_wndTree, m_hSelItem);
    ShowPage(m_pSelItem);
    SetCaption(m_hSelItem);
    break;
  }
}

// The selection passes to the next sibling, else the previous one, else the parent, so it stays
// near the deleted item: with A, B, C and C deleted, B is selected.
void CMainFrame::DeleteTreeItem(HTREEITEM item) {
  HTREEITEM next = m_wndTree.GetNextSiblingItem(item);
  if (!next) next = m_wndTree.GetPrevSiblingItem(item);
  if (!next) next = m_wndTree.GetParentItem(item);
  MoveSelectionOff(item, next);
  m_wndTree.DeleteItem(item);
}

LRESULT CMainFrame::OnMsgDeleteLayer(WPARAM, LPARAM lParam) {
  auto* element = reinterpret_cast<ConfigNode*>(lParam);
  HTREEITEM item = FindItemByNode(element);
  if (!item || RecordOf(m_wndTree, item)->kind != kTreeLayer) return 0;
  // Item and page go before the element they point to.
  DeleteTreeItem(item);
  ReleaseElement(element);
  SetModified();
  return 0;
}

LRESULT CMainFrame::OnMsgAddServer(WPARAM wParam, LPARAM lParam) {
  int kind = -1;
  OPCServerParams r;
  // A cancelled dialog or an empty ProgID adds nothing. ProgID is needed for all three kinds,
  // since it becomes the text of the new item.
  if (!AddServerSeam()(kind, r) || r.ProgID.IsEmpty()) return 0;
  auto* folder = reinterpret_cast<CTreeItemOPCFolder*>(lParam);
  HTREEITEM folderItem = FindItemByData(folder);
  if (kind < kServerKindOpcDa || kind > kServerKindRest || !folderItem || !folder->element) {
    SetModified();
    return 0;
  }
  using namespace layeropc;
  // Indexed by kind, so the order must follow the kServerKind values; the range check above keeps
  // the index between the first and the last.
  const char16_t* names[] = {kOPCDAServer, kOPCUAServer, kOPCRESTServer};
  ConfigNode* server = folder->element->AddElement(names[kind]);
  ConfigNode* p = server->AddElement(kConnectionParams);
  // Each kind writes its own set of attributes into the connection element. A new parameter has to
  // be added to the branch of every kind that uses it.
  if (kind == kServerKindOpcDa) {
    p->SetAttribute(kProgID, r.ProgID);
    p->SetAttributeInt(kRemote, r.Remote);
    p->SetAttribute(kHost, r.Host);
    p->SetAttributeInt(kAuthentication, r.Authentication);
    p->SetAttribute(kUserName, r.UserName);
    p->SetAttribute(kPassword, r.Password);
    p->SetAttribute(kDomain, r.Domain);
    p->SetAttributeInt(kOPCDADEVICE, r.OPCDADEVICE);
  } else if (kind == kServerKindOpcUa) {
    p->SetAttribute(kServerUrl, r.ServerUrl());
    p->SetAttributeInt(kAuthentication, r.Authentication);
    p->SetAttributeInt(kAuthenticationCert, r.AuthenticationCert);
    p->SetAttribute(kUserName, r.UserName);
    p->SetAttribute(kPassword, r.Password);
    p->SetAttributeInt(kEncrypt, r.Encrypt);
    p->SetAttribute(kCertificate, r.Certificate);
    p->SetAttribute(kPrivateKey, r.PrivateKey);
  } else {
    p->SetAttribute(kServerUrl, r.ServerUrl());
    p->SetAttributeInt(kAuthentication, r.Authentication);
    p->SetAttribute(kUserName, r.UserName);
    p->SetAttribute(kPassword, r.Password);
    p->SetAttribute(kRESTAPI, r.RESTAPI);
  }
  HTREEITEM item = InsertRecordItem(m_wndTree, folderItem,
                                    std::make_unique<CTreeItemOPCServer>(r.ProgID.str(), folder, folderItem, server),
                                    kImageFolder, kImageFolderOpen, true);
  if (wParam && item) m_wndTree.SelectItem(item);
  SetModified();
  return 0;
}

LRESULT CMainFrame::OnMsgDeleteServer(WPARAM, LPARAM lParam) {
  auto* element = reinterpret_cast<ConfigNode*>(lParam);
  HTREEITEM item = FindItemByNode(element);
  if (!item || RecordOf(m_wndTree, item)->kind != kTreeServer) return 0;
  // Takes the item with the tags below it and moves the selection away first. Only then may the
  // element be released, since those records point into it.
  DeleteTreeItem(item);
  ReleaseElement(element);
  SetModified();
  return 0;
}

LRESULT CMainFrame::OnMsgAddTag(WPARAM, LPARAM lParam) {
  auto* tag = reinterpret_cast<ConfigNode*>(lParam);
  if (!tag || !IsTagElement(tag)) return 0;
  // The tag must already hang under its server's element in the document: the server item is found
  // through the tag's parent, and this handler adds nothing but the tree item.
  HTREEITEM server = FindItemByNode(tag->GetParent());
  CTreeItem* record = RecordOf(m_wndTree, server);
  if (!record || record->kind != kTreeServer) return 0;
  admin::InsertTagItem(m_wndTree, server, tag);
  SetModified();
  return 0;
}

LRESULT CMainFrame::OnMsgDeleteTag(WPARAM, LPARAM lParam) {
  auto* element = reinterpret_cast<ConfigNode*>(lParam);
  HTREEITEM item = FindItemByNode(element);
  if (!item || RecordOf(m_wndTree, item)->kind != kTreeTag) return 0;
  // Read before the deletion, as the handle of a deleted item can no longer be asked for its
  // parent.
  HTREEITEM parent = m_wndTree.GetParentItem(item);
  DeleteTreeItem(item);
  // Browse folders left empty go too, up to the first one that is not.
  while (parent && !RecordOf(m_wndTree, parent) && !m_wndTree.GetChildItem(parent)) {
    // A browse folder is known by its missing record, so the climb ends at the server at the
    // latest. If a server holds A, A holds B and B held just this tag, B and then A go and the
    // server stays.
    HTREEITEM up = m_wndTree.GetParentItem(parent);
    DeleteTreeItem(parent);
    parent = up;
  }
  ReleaseElement(element);
  SetModified();
  return 0;
}

LRESULT CMainFrame::OnMsgLogLine(WPARAM, LPARAM lParam) {
  // Lines that arrive while the log is hidden are dropped, not kept for later. The window check
  // covers calls made before the list exists.
  if (!m_bLogVisible || !lParam || !m_wndLogList.m_hWnd) return 0;
  int row = m_wndLogList.InsertItem(m_wndLogList.GetItemCount(), reinterpret_cast<LPCWSTR>(lParam));
  if (row >= 0) m_wndLogList.EnsureVisible(row, TRUE);
  return 0;
}

LRESULT CMainFrame::OnMsgUpdateTag(WPARAM, LPARAM lParam) {
  auto* element = reinterpret_cast<ConfigNode*>(lParam);
  HTREEITEM item = FindItemByNode(element);
  CTreeItem* record = RecordOf(m_wndTree, item);
  if (!record || (record->kind != kTreeTag && record->kind != kTreeServer)) return 0;
  // A server item follows its edited ProgID or ServerUrl.
  const bool server = record->kind == kTreeServer;
  // The new text goes into the record as well as the item, because SetCaption reads it from the
  // record.
  record->text = server ? ServerItemText(element) : TagItemText(element);
  m_wndTree.SetItemText(item, record->text.c_str());
  // The caption belongs to the selected item, so a renamed server that is not selected must leave
  // it alone.
  if (!server || item == m_wndTree.GetSelectedItem()) m_wndCaptionBar.SetWindowText(record->text.c_str());
  SetModified();
  return 0;
}

// ---- save ------------------------------------------------------------------------------------

BOOL CMainFrame::TakePageEdits() { return m_pPage && m_pPage->m_hWnd ? m_pPage->UpdateData(TRUE) : TRUE; }

// The page's edits come first: a page that refuses them stops the save before any question is
// asked, and edits it does hand over are in place when SaveChanges runs.
BOOL CMainFrame::OnSave() { return TakePageEdits() && SaveChanges() ? TRUE : FALSE; }

// An unchanged file passes without a question, since the first condition is enough. A "No" leaves
// a line in the log and returns false, which the callers count as not saved.
bool CMainFrame::MayOverwrite(bool changed, const std::u16string& question, const std::u16string& what) {
  if (!changed || AfxMessageBox(question.c_str(), MB_ICONWARNING | MB_YESNO) == IDYES) return true;
  const std::u16string line = FormatStringId(kStrNotOverwritten, what).str();
  OnMsgLogLine(1, reinterpret_cast<LPARAM>(line.c_str()));
  return false;
}

bool CMainFrame::SaveServiceConfig() {
  const std::u16string path = text::Utf8ToUtf16(m_config->path);
  // Asked just before writing, so that another program's changes since the file was read are not
  // overwritten unasked.
  if (!MayOverwrite(ServiceConfigChangedOnDisk(*m_config), FormatStringId(kStrConfigChangedOnDisk, path).str(), path))
    return false;
  if (std::string why; !SaveServiceConfigDocument(*m_config, &why)) {
    ReportError(FormatStringId(kStrSaveConfigFailed, path).str() + u"\n" + text::Utf8ToUtf16(why));
    return false;
  }
  if (!m_config->keptCopy.empty())
    Report(FormatStringId(kStrConfigKeptCopy, text::Utf8ToUtf16(m_config->keptCopy)).str(), MB_ICONINFORMATION);
  return true;
}

BOOL CMainFrame::SaveChanges() {
  if (!m_bModified) return TRUE;
  // "No" returns TRUE as well but leaves m_bModified set, so the next save or close asks again.
  // FALSE therefore means that a write failed or that an overwrite was declined.
  if (AfxMessageBox(Str(kStrSaveQuestion).c_str(), MB_ICONQUESTION | MB_YESNO) != IDYES) return TRUE;
  // A failure here does not stop the layers from being saved; it is carried in ok to the end, as
  // is a failure of a single layer.
  bool ok = SaveServiceConfig();
  HTREEITEM root = m_wndTree.GetNextSiblingItem(m_wndTree.GetRootItem());
  for (HTREEITEM c = root ? m_wndTree.GetChildItem(root) : nullptr; c; c = m_wndTree.GetNextSiblingItem(c)) {
    CTreeItem* record = RecordOf(m_wndTree, c);
    if (!record || record->kind != kTreeLayer) continue;
    auto* layer = static_cast<CTreeItemLayer*>(record);
    // A closed layer has no document in memory and so nothing to write.
    if (!layer->IsOpen() || !layer->layer) continue;
    if (!MayOverwrite(LayerDocumentChangedInLayer(*layer), FormatStringId(kStrLayerChangedInLayer, layer->text).str(),
                      layer->text)) {
      ok = false;
      continue;
    }
    const LayerDocumentWrite write = WriteLayerDocument(*layer);
    if (!write.saved) {
      ok = false;
      // With the layer's reason when it gave one (read-only, locked, disk full).
      std::u16string text = FormatStringId(kStrSaveLayerFailed, layer->text).str();
      if (!write.error.empty()) text += u"\n" + write.error;
      ReportError(text);
    }
  }
  // A write failed or declined keeps the changes marked, so closing asks again.
  if (ok) m_bModified = 0;
  return ok ? TRUE : FALSE;
}

void CMainFrame::OnClose() {
  // A page that refuses its edits keeps the program open; it said why.
  if (!TakePageEdits()) return;
  // Only a write that failed just now asks again; "No" to the save
  // question is the user's choice to close without the changes.
  if (!SaveChanges() && AfxMessageBox(Str(kStrCloseUnsaved).c_str(), MB_ICONWARNING | MB_YESNO) != IDYES) return;
  CFrameWnd::OnClose();
}

// Posted, so the window closes after this command has returned, and by way of OnClose with its
// questions.
void CMainFrame::OnExit() { PostMessage(WM_CLOSE); }

void CMainFrame::OnHelpIndex() {
  if (CWinApp* app = AfxGetApp()) app->WinHelp(0, HELP_INDEX);
}

// ---- service ----------------------------------------------------------------------------------

void CMainFrame::QueryServiceState() { m_nServiceState = m_service.QueryState(); }

void CMainFrame::OnServiceStart() {
  CWaitCursor wait;
  m_service.Start(this);
  // Asks at once, so that the menu follows the command without waiting for the next tick of the
  // timer.
  QueryServiceState();
}

void CMainFrame::OnServiceStop() {
  CWaitCursor wait;
  m_service.Stop(this);
  QueryServiceState();
}

void CMainFrame::OnServiceRestart() {
  CWaitCursor wait;
  m_service.Restart(this);
  QueryServiceState();
}

// Start is offered in any state but running, which includes a state that could not be determined;
// stop and restart need a running service.
void CMainFrame::OnUpdateServiceStart(CCmdUI* ui) { ui->Enable(m_nServiceState != kServiceRunning); }
void CMainFrame::OnUpdateServiceRunning(CCmdUI* ui) { ui->Enable(m_nServiceState == kServiceRunning); }

void CMainFrame::OnTimer(UINT_PTR id) {
  if (id == kServiceTimer) QueryServiceState();
}

// ---- log ---------------------------------------------------------------------------------------

void CMainFrame::OnViewLog() {
  m_bLogVisible = !m_bLogVisible;
  m_wndLogBar.ShowWindow(m_bLogVisible ? SW_SHOW : SW_HIDE);
  // Gives the room of a hidden bar to the page, or takes it back for a shown one.
  RecalcLayout();
}

void CMainFrame::OnUpdateViewLog(CCmdUI* ui) { ui->SetCheck(m_bLogVisible ? 1 : 0); }

void CMainFrame::OnClearLog() { m_wndLogList.DeleteAllItems(); }

void CMainFrame::OnSaveLog() {
  CFileDialog dialog(FALSE, u".log", nullptr, 0, u"Файлы журналов (.log) | *.log |Все файлы (*.*) | *.* ||");
  if (dialog.DoModal() != IDOK) return;
  const std::string path = text::Utf16ToUtf8(dialog.GetPathName().view());
  bool ok = false;
  // Append mode adds to an existing file, so saving twice to one name keeps both copies of the
  // log. Binary mode leaves the "\r\n" endings as written.
  if (FILE* f = std::fopen(path.c_str(), "ab")) {
    ok = true;
    for (int i = 0, n = m_wndLogList.GetItemCount(); i < n; ++i) {
      std::string line = WideToAnsiCString(m_wndLogList.GetItemText(i, 0).view());
      line += "\r\n";
      if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) ok = false;
    }
    // Buffered data may reach the disk only now, so a full disk can show up here although each
    // write succeeded.
    if (std::fclose(f) != 0) ok = false;
  }
  if (!ok) AfxMessageBox(FormatStringId(kStrLogSaveFailed, dialog.GetPathName().view()), MB_ICONWARNING);
}

void CMainFrame::OnContextMenu(CWnd* wnd, CPoint point) {
  if (wnd != &m_wndLogList && wnd != &m_wndLogBar) {
    Default();
    return;
  }
  HMENU menu = LoadMenuEx(nullptr, kLogMenu);
  if (!menu) return;
  if (HMENU popup = GetSubMenu(menu, kLogMenuPopup))
    TrackPopupMenu(popup, TPM_LEFTBUTTON, point.x, point.y, 0, this, nullptr);
  // Runs after the popup has closed; destroying the loaded menu takes its submenus with it.
  DestroyMenu(menu);
}

// ---- routing and focus --------------------------------------------------------------------------

BOOL CMainFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  // The page is asked before the frame, so it can handle a command or notification itself; what it
  // leaves goes on to the frame's message map.
  if (m_pPage && m_pPage->m_hWnd && m_pPage->OnCmdMsg(id, code, extra, info)) return TRUE;
  return CFrameWnd::OnCmdMsg(id, code, extra, info);
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  // The frame's own keys come first, then the page gets the message for its dialog keys.
  if (CFrameWnd::PreTranslateMessage(msg)) return TRUE;
  return m_pPage && m_pPage->m_hWnd ? m_pPage->PreTranslateMessage(msg) : FALSE;
}

void CMainFrame::GetMessageString(UINT id, CString& message) const {
  char16_t buffer[256] = {};
  LoadStringEx(nullptr, id, buffer, 256);
  message = buffer;
  // Command strings hold the status text and the tooltip text with a line feed between them: of
  // "Save the file\nSave" the status bar gets "Save the file".
  int lf = message.Find(u'\n');
  if (lf >= 0) message = message.Left(lf);
}

void CMainFrame::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  // Remembered so that OnSetFocus can give the focus back to the same control when the frame is
  // activated again.
  if (state == WA_INACTIVE) m_pFocusWnd = CWnd::GetFocus();
  CWnd::OnActivate(state, other, minimized);
}

void CMainFrame::OnSetFocus(CWnd*) {
  if (m_pFocusWnd && IsWindow(m_pFocusWnd)) {
    m_pFocusWnd->SetFocus();
  } else if (m_wndTree.m_hWnd) {
    m_wndTree.SetFocus();
  }
}

// ---- layout -----------------------------------------------------------------------------------

void CMainFrame::RecalcLayout(BOOL) {
  static thread_local bool inRecalc = false;
  // Moving the bars and resizing the frame below can lead back here. The flag ends the inner call
  // at once, and before the client window exists there is nothing to lay out.
  if (inRecalc || !m_wndClient.m_hWnd) return;
  inRecalc = true;
  const CSize least = LeastBarSizes();
  // The wished sizes stay in m_nTreeWidth and m_nLogHeight while m_nSize holds what is shown. A
  // bar squeezed for a large page can thus return to its wished width with a smaller one.
  m_wndTreeBar.m_nSize = std::max(m_nTreeWidth, least.cx);
  m_wndLogBar.m_nSize = std::max(m_nLogHeight, least.cy);
  CRect area;
  // A query: it works out the area the bars leave without moving any window.
  RepositionBars(this, 0, 0xFFFF, AFX_IDW_PANE_FIRST, reposQuery, &area);
  // Takes off the same 2 pixels that extra leaves above the page below; the two must match, or the
  // plan would be made for another height than the page gets.
  area.DeflateRect(0, 2, 0, 0);
  FrameLayoutPlan plan = PlanFrameLayout(CSize(area.Width(), area.Height()), m_sizeMinPage, least, m_wndTreeBar.m_nSize,
                                         m_wndLogBar.m_nSize, m_bLogVisible != 0, m_nPageSwitch != 0);
  m_wndTreeBar.m_nSize = plan.treeWidth;
  m_wndLogBar.m_nSize = plan.logHeight;
  CRect extra(0, 2, 0, 0);
  CRect client;
  GetClientRect(&client);
  // The bars are placed for the grown client area before the frame has that size, because the
  // layout call set off by SetWindowPos is turned away by inRecalc.
  client.right += plan.grow.cx;
  client.bottom += plan.grow.cy;
  RepositionBars(this, 0, 0xFFFF, AFX_IDW_PANE_FIRST, reposExtra, &extra, &client);
  if (plan.grow.cx > 0 || plan.grow.cy > 0) {
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width() + plan.grow.cx, window.Height() + plan.grow.cy,
                 SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
  }
  inRecalc = false;
}

CSize CMainFrame::LeastBarSizes() const { return CSize(m_wndTreeBar.LeastSize(), m_wndLogBar.LeastSize()); }

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
  if (!m_wndClient.m_hWnd) return;
  const int saved = m_wndTreeBar.m_nSize;
  // The limit is worked out with the tree at its narrowest and put back after the query, which
  // moves nothing. The log keeps its present height in this sum.
  m_wndTreeBar.m_nSize = LeastBarSizes().cx;
  CRect area;
  RepositionBars(this, 0, 0xFFFF, AFX_IDW_PANE_FIRST, reposQuery, &area);
  m_wndTreeBar.m_nSize = saved;
  CRect window;
  GetWindowRect(&window);
  // The window less the page area is what borders and bars take. A window 800 wide with an area of
  // 550 and a page that needs 350 cannot get narrower than 350 + 800 - 550 = 600.
  info->ptMinTrackSize.x = m_sizeMinPage.cx + window.Width() - area.Width();
  info->ptMinTrackSize.y = m_sizeMinPage.cy + window.Height() - area.Height();
}

// ---- edge drags --------------------------------------------------------------------------------

void CMainFrame::BeginBarDrag(UINT bar, int size) {
  m_nDragBar = bar;
  m_nDragStartSize = size;
  // Screen coordinates, since the bar and its own coordinates move during the drag. The capture
  // keeps the moves coming when the pointer leaves the frame.
  GetCursorPos(&m_ptDragStart);
  SetCapture();
}

void CMainFrame::OnTreeBarSizing(NMHDR*, LRESULT* result) {
  // Starts from the width on screen and not from the wished m_nTreeWidth, so the edge does not
  // jump at the first move.
  BeginBarDrag(IDW_TREE_BAR, m_wndTreeBar.m_nSize);
  *result = 1;
}

void CMainFrame::OnLogBarSizing(NMHDR*, LRESULT* result) {
  BeginBarDrag(IDW_LOG_BAR, m_wndLogBar.m_nSize);
  *result = 1;
}

void CMainFrame::OnMouseMove(UINT, CPoint) {
  if (!m_nDragBar) return;
  CPoint p;
  GetCursorPos(&p);
  if (m_nDragBar == IDW_TREE_BAR) {
    // A drag from x = 300 to 340 that began at a width of 200 gives 240. Taking the difference
    // from the start of the drag, not from the last move, lets no error add up.
    m_nTreeWidth = std::max(p.x - m_ptDragStart.x + m_nDragStartSize, m_wndTreeBar.LeastSize());
  } else {
    // The log lies below its edge, so moving up makes it taller: from y = 500 to 460 a height of
    // 100 becomes 140.
    m_nLogHeight = std::max(m_ptDragStart.y - p.y + m_nDragStartSize, m_wndLogBar.LeastSize());
  }
  RecalcLayout();
  // The frame does not grow during a drag: the bar gives way instead.
  if (m_nDragBar == IDW_TREE_BAR) m_nTreeWidth = m_wndTreeBar.m_nSize;
  // Reads back what the layout allowed. Otherwise the wish would run on past the page's minimum,
  // and the bar would spring to it when a smaller page came.
  if (m_nDragBar == IDW_LOG_BAR && m_bLogVisible) m_nLogHeight = m_wndLogBar.m_nSize;
}

void CMainFrame::OnLButtonUp(UINT, CPoint) { EndBarDrag(); }

// Another window taking the capture ends the drag; the bar keeps the size it had reached.
LRESULT CMainFrame::OnCaptureChanged(WPARAM, LPARAM) {
  m_nDragBar = 0;
  return 0;
}

void CMainFrame::EndBarDrag() {
  if (!m_nDragBar) return;
  // Cleared before the release, since ReleaseCapture sends WM_CAPTURECHANGED back to this frame at
  // once. The test for the owner leaves a capture that has passed to another window alone.
  m_nDragBar = 0;
  if (CWnd::GetCapture() == this) ReleaseCapture();
}

}  // namespace qiro::admin
