/*
 * Shows one server's connection values or one tag's parameters and writes each cell edit into the
 * element at once. SetItem() picks the element, RefreshContent() builds m_rows and the grid from
 * it, and the grid handlers use m_rows to turn a row number back into a field. The buttons run
 * modal windows through the replaceable set in ServerTagsPageDialogs(). Adding creates the tag
 * elements here and then tells the frame about each one, whereas deletion is left entirely to the
 * frame.
 */
#include "admin/pages/PpgServerAndTags.h"

#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/FrameMessages.h"
#include "admin/res/PageDialogs.h"
#include "admin/servers/OpcDaServerTagsDlg.h"
#include "admin/servers/OpcUaServerTagsDlg.h"
#include "admin/servers/RestServerTagsDlg.h"
#include "admin/tagcheck/UaTagRefresh.h"
#include "admin/testtag/OpcTestTag.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/com/ComError.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"

namespace qiro::admin {

using namespace mfc;
namespace lo = layeropc;

namespace {

constexpr LONG kValueColumn = 1;

// Null parameters read as empty text, and as 0 in IntAttr(), so a browser can still open for a
// server that has no ConnectionParams.
CString Attr(const ConfigNode* params, const char16_t* name) {
  return CString(params ? params->GetAttribute(name) : u"");
}
int32_t IntAttr(const ConfigNode* params, const char16_t* name) {
  return params ? params->GetAttributeInt(name, 0) : 0;
}

// The three browser runners work alike: the stored connection is copied into the dialog, and the
// caller's vector is assigned only after OK. A cancelled dialog leaves that vector as it was and
// answers false.
bool RunDaBrowser(CWnd* page, const ConfigNode* p, std::vector<DATagChoice>& choices) {
  COPCDAServerTagsDlg dialog(page);
  dialog.m_strProgID = Attr(p, lo::kProgID);
  dialog.m_nRemote = IntAttr(p, lo::kRemote);
  dialog.m_strHost = Attr(p, lo::kHost);
  dialog.m_nAuthentication = IntAttr(p, lo::kAuthentication);
  dialog.m_strUserName = Attr(p, lo::kUserName);
  dialog.m_strPassword = Attr(p, lo::kPassword);
  dialog.m_strDomain = Attr(p, lo::kDomain);
  if (dialog.DoModal() != IDOK) return false;
  choices = dialog.m_choices;
  return true;
}

bool RunUaBrowser(CWnd* page, const ConfigNode* p, std::vector<UATagChoice>& choices) {
  COPCUAServerTagsDlg dialog(page);
  dialog.m_strServerUrl = Attr(p, lo::kServerUrl);
  dialog.m_nAuthentication = IntAttr(p, lo::kAuthentication);
  dialog.m_strUserName = Attr(p, lo::kUserName);
  dialog.m_strPassword = Attr(p, lo::kPassword);
  dialog.m_nEncrypt = IntAttr(p, lo::kEncrypt);
  dialog.m_strCertificate = Attr(p, lo::kCertificate);
  dialog.m_strPrivateKey = Attr(p, lo::kPrivateKey);
  if (dialog.DoModal() != IDOK) return false;
  choices = dialog.m_choices;  // copies: the dialog's references go with it
  return true;
}

bool RunRestBrowser(CWnd* page, const ConfigNode* p, std::vector<RestTagChoice>& choices) {
  COPCRESTServerTagsDlg dialog(page);
  dialog.m_strServerUrl = Attr(p, lo::kServerUrl);
  dialog.m_nAuthentication = IntAttr(p, lo::kAuthentication);
  dialog.m_strUserName = Attr(p, lo::kUserName);
  dialog.m_strPassword = Attr(p, lo::kPassword);
  dialog.m_strRESTAPI = Attr(p, lo::kRESTAPI);
  if (dialog.DoModal() != IDOK) return false;
  choices = dialog.m_result;
  return true;
}

// The dialog gets the element itself, not a copy, and its result is not used.
void RunTestTag(CWnd* page, ConfigNode* tag) {
  COPCTestTag dialog(tag, page);
  dialog.DoModal();
}

ServerTagsDialogs ProgramDialogs() {
  ServerTagsDialogs d;
  d.chooseDaTags = RunDaBrowser;
  d.chooseUaTags = RunUaBrowser;
  d.chooseRestTags = RunRestBrowser;
  d.testTag = RunTestTag;
  d.refreshUaTags = RunUaTagRefresh;
  return d;
}

}  // namespace

// Returns the one shared set by reference, so a member replaced by a caller stays replaced until
// it is put back.
ServerTagsDialogs& ServerTagsPageDialogs() {
  static ServerTagsDialogs dialogs = ProgramDialogs();
  return dialogs;
}

BEGIN_MESSAGE_MAP(CPpgOPCServerAndTags, CGridPropertyPage)
  ON_WM_CONTEXTMENU()
  ON_NOTIFY(GridNotifyDropDown, kGridControlId, &CPpgOPCServerAndTags::OnGridDropDown)
  ON_NOTIFY(GridNotifyValueChanged, kGridControlId, &CPpgOPCServerAndTags::OnGridValueChanged)
  ON_NOTIFY(GridNotifyButton, kGridControlId, &CPpgOPCServerAndTags::OnGridButton)
  ON_BN_CLICKED(IDC_TAGS_ADD, &CPpgOPCServerAndTags::OnBnClickedAdd)
  ON_BN_CLICKED(IDC_TAGS_DELETE, &CPpgOPCServerAndTags::OnBnClickedDelete)
  ON_BN_CLICKED(IDC_TAGS_TEST, &CPpgOPCServerAndTags::OnBnClickedTest)
  ON_BN_CLICKED(IDC_TAGS_REFRESH, &CPpgOPCServerAndTags::OnBnClickedRefresh)
  ON_BN_CLICKED(IDC_TAGS_CLEAR, &CPpgOPCServerAndTags::OnBnClickedClear)
END_MESSAGE_MAP()

CPpgOPCServerAndTags::CPpgOPCServerAndTags() : CGridPropertyPage(IDD_PPG_SERVER_TAGS) {}

// All pointers are cleared first, so nothing of the previous item survives, even when the new one
// is refused. A server item shows its ConnectionParams child, a tag item its own element. On a tag
// page m_pServer is set as well, so m_pTag is what tells the two pages apart.
BOOL CPpgOPCServerAndTags::SetItem(CTreeItem* item) {
  m_pServer = m_pTag = m_pShown = nullptr;
  m_pLayerItem = nullptr;
  CTreeItemOPCFolder* folder = nullptr;
  if (auto* server = dynamic_cast<CTreeItemOPCServer*>(item)) {
    m_pServer = server->element;
    // Null when the server has no ConnectionParams; the grid handlers then return without writing.
    m_pShown = ConnectionParamsOf(m_pServer);
    folder = server->folderItem;
  } else if (auto* tag = dynamic_cast<CTreeItemOPCTag*>(item)) {
    m_pTag = m_pShown = tag->element;
    m_pServer = tag->serverItem ? tag->serverItem->element : nullptr;
    folder = tag->folderItem;
  } else {
    return FALSE;
  }
  // Without a layer item Structure() gives null and the Add button does nothing.
  m_pLayerItem = folder ? folder->layerItem : nullptr;
  return CGridPropertyPage::SetItem(item);
}

const LayerStructureMap* CPpgOPCServerAndTags::Structure() const {
  return m_pLayerItem ? &m_pLayerItem->structure : nullptr;
}

void CPpgOPCServerAndTags::DoDataExchange(CDataExchange* dx) {
  // Nothing of the page's own is stored on the way out, because OnGridValueChanged() has already
  // written each cell.
  if (dx->m_bSaveAndValidate) {
    CGridPropertyPage::DoDataExchange(dx);
    return;
  }
  if (!m_pItem) return;
  CWaitCursor wait;
  RefreshContent();
}

void CPpgOPCServerAndTags::RefreshContent() {
  if (CWnd* test = GetDlgItem(IDC_TAGS_TEST)) test->ShowWindow(m_pTag ? SW_SHOW : SW_HIDE);
  // The rows and the grid must come from the same m_pShown, since RowSpec() finds a field by the
  // grid's row number. This assignment also invalidates pointers that RowSpec() gave out earlier.
  m_rows = GridRows(m_pShown);
  if (m_grid) FillServerTagsGrid(*m_grid, m_pShown, Structure());
}

BOOL CPpgOPCServerAndTags::OnInitDialog() {
  CGridPropertyPage::OnInitDialog();
  // An empty kind compares unequal to the OPC UA one, so an unknown or missing server hides both
  // buttons. On an OPC UA server's own page only the refresh button shows; on an OPC UA tag both
  // do.
  const bool ua = ServerKindOf(m_pServer) == kServerKindOpcUa;
  const bool uaTag = ua && m_pTag && text::EqualsNoCase(m_pTag->GetName(), lo::kOPCUATag);
  if (CWnd* refresh = GetDlgItem(IDC_TAGS_REFRESH)) refresh->ShowWindow(ua && (!m_pTag || uaTag) ? SW_SHOW : SW_HIDE);
  if (CWnd* clear = GetDlgItem(IDC_TAGS_CLEAR)) clear->ShowWindow(uaTag ? SW_SHOW : SW_HIDE);
  return TRUE;
}

// "Обновить" and "Очистить" keep their place at the left.
void CPpgOPCServerAndTags::SetupLayout() {
  // Hooked only once. This comes before GetItem(), which looks up the grid's entry in the layout.
  if (!m_layout.IsHooked()) m_layout.HookWindow(this);
  if (m_hGridWnd)
    if (CDWindowLayout::CLayoutItem* grid = m_layout.GetItem(m_hGridWnd))
      grid->m_nFlags = LAYOUT_LEFT | LAYOUT_TOP | LAYOUT_RIGHT | LAYOUT_BOTTOM;
  m_layout.SetAnchor(IDC_PPG_SEPARATOR, LAYOUT_LEFT | LAYOUT_RIGHT);
  for (int id : {IDC_TAGS_ADD, IDC_TAGS_DELETE, IDC_TAGS_TEST}) m_layout.SetAnchor(id, LAYOUT_RIGHT);
}

void CPpgOPCServerAndTags::OnContextMenu(CWnd* wnd, CPoint pos) {
  // Brings the enabled state of the controls up to date before the base class handles the menu;
  // TRUE disables those without a handler.
  UpdateDialogControls(this, TRUE);
  CGridPropertyPage::OnContextMenu(wnd, pos);
}

// Null for a row outside m_rows, negative ones included. The pointer leads into m_rows and is good
// only until the next RefreshContent().
const GridRowSpec* CPpgOPCServerAndTags::RowSpec(int row) const {
  return row >= 0 && size_t(row) < m_rows.size() ? &m_rows[size_t(row)] : nullptr;
}

// Gives -1 when the grid has no row for the field, which callers must test before touching a cell.
int CPpgOPCServerAndTags::RowOf(GridField field) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].field == field) return int(i);
  return -1;
}

void CPpgOPCServerAndTags::LogToFrame(const std::u16string& text) {
  // The message carries a pointer to the caller's text, not a copy, so the text must outlive its
  // handling.
  SendToFrame(WM_LOGLINE, 1, reinterpret_cast<LPARAM>(text.c_str()));
}

// ---- grid -------------------------------------------------------------------------------------

void CPpgOPCServerAndTags::OnGridDropDown(NMHDR* hdr, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<GridNotifyInfo*>(hdr);
  if (!info->list) return;
  SendMessageW(info->list, CB_RESETCONTENT, 0, 0);
  const GridRowSpec* row = info->column == kValueColumn ? RowSpec(info->row) : nullptr;
  // The list has been emptied by now, so a row without a field opens a blank list.
  if (!row || !m_pShown) return;
  for (const std::u16string& entry : GridDropDownEntries(m_pShown, row->field, Structure()))
    SendMessageW(info->list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
}

void CPpgOPCServerAndTags::OnGridValueChanged(NMHDR* hdr, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<GridNotifyInfo*>(hdr);
  const GridRowSpec* row = info->column == kValueColumn ? RowSpec(info->row) : nullptr;
  if (!row || !m_grid || !m_pShown) return;
  // Copied out of the row, because the field is still needed after the write and the row itself
  // does not outlast a reload.
  const GridField field = row->field;
  const GridWriteResult written =
      WriteGridValue(m_pShown, field, m_grid->GetCellText(info->row, kValueColumn), Structure());
  // A refused number was not stored. The cell is put back before the message box opens, so the
  // user reads the allowed range beside the value that still holds.
  if (written.refused) {
    CellValueRefused();
    // The cell shows the stored value again.
    m_grid->SetCellText(info->row, kValueColumn, GridValue(m_pShown, *row, Structure()));
    AfxMessageBox(FormatStringId2(IDS_NUMBER_OUT_OF_RANGE, text::FormatInt(written.refused->low),
                                  text::FormatInt(written.refused->high)),
                  MB_ICONWARNING);
    return;
  }
  // The URL is stored without the blanks around it; the cell shows what was stored.
  if (field == GridField::ServerUrl)
    m_grid->SetCellText(info->row, kValueColumn, GridValue(m_pShown, *row, Structure()));
  // The lookup runs before the reload below, so a rebuilt grid already reflects what it wrote into
  // the element.
  if (written.objectLookup) LookUpObject();
  SetFrameModified();
  // These two fields name a server, so the frame is told to update its item. The test of m_pTag is
  // needed because m_pServer is set on tag pages too.
  if ((field == GridField::ProgID || field == GridField::ServerUrl) && !m_pTag)
    SendToFrame(WM_UPDATETAG, 1, reinterpret_cast<LPARAM>(m_pServer));
  // Last, because it replaces m_rows and leaves the row pointer above dangling.
  if (written.reload) RefreshContent();
}

// The database cell empties; the object's type names the database and its
// first query, which the element takes and the cells show.
void CPpgOPCServerAndTags::LookUpObject() {
  const int databaseRow = RowOf(GridField::Database);
  if (databaseRow >= 0) m_grid->SetCellText(databaseRow, kValueColumn, u"");
  // The database cell stays empty when the layer is closed, as there is nothing to ask.
  if (!m_pLayerItem || !m_pLayerItem->IsOpen() || !m_pLayerItem->layer) return;
  try {
    const ObjectLookupResult found = LookupObjectBinding(m_pShown, m_pLayerItem->layer.Get(), m_pLayerItem->structure);
    if (found.found && databaseRow >= 0) m_grid->SetCellText(databaseRow, kValueColumn, found.database);
    const int queryRow = RowOf(GridField::Query);
    if (found.queryChosen && queryRow >= 0) m_grid->SetCellText(queryRow, kValueColumn, found.query);
  } catch (const com::ComError& e) {
    LogToFrame(e.ErrorMessage());
  }
}

void CPpgOPCServerAndTags::OnGridButton(NMHDR* hdr, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<GridNotifyInfo*>(hdr);
  if (info->column != kValueColumn || !m_pShown) return;
  const GridRowSpec* row = RowSpec(info->row);
  // Files are chosen only in the grid of an OPC UA server, and only on rows that have a button.
  if (GridKindOf(m_pShown) == ServerTagsGridKind::UaServer && row && row->button) {
    const GridRowSpec chosen = *row;  // the reload replaces the rows
    ChooseFile(chosen);
    RefreshContent();
  }
  SetFrameModified();
}

// Certificates for the user-name and certificate rows, keys for the others.
void CPpgOPCServerAndTags::ChooseFile(const GridRowSpec& row) {
  const bool certificate = row.field == GridField::UserName || row.field == GridField::Certificate;
  CFileDialog dialog(
      TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
      certificate ? u"All files|*.*|Certificates DER|*.DER||" : u"All files|*.*|Private key files|*.DER;*.KEY||");
  // Filter indexes count from 1, so 2 preselects the second pair, for example "Certificates DER"
  // with *.DER, and not "All files".
  dialog.m_ofn.nFilterIndex = 2;
  dialog.m_ofn.lpstrTitle = certificate ? u"Select Certificates DER" : u"Select private key";
  if (dialog.DoModal() != IDOK) return;
  // The path goes into the element only; the cell shows it after the RefreshContent() in
  // OnGridButton().
  WriteGridValue(m_pShown, row.field, dialog.GetPathName().view(), Structure());
}

// ---- buttons ----------------------------------------------------------------------------------

void CPpgOPCServerAndTags::OnBnClickedAdd() {
  ConfigNode* server = m_pServer;
  if (!server || !m_pLayerItem) return;
  const ConfigNode* params = ConnectionParamsOf(server);
  ServerTagsDialogs& dialogs = ServerTagsPageDialogs();
  const std::optional<ServerKind> kind = ServerKindOf(server);
  if (!kind) return;
  TagAddResult added;
  switch (*kind) {
    case kServerKindOpcDa: {
      std::vector<DATagChoice> choices;
      // An unset or cancelled chooser returns before the document is touched. The same holds for
      // the other two kinds.
      if (!dialogs.chooseDaTags || !dialogs.chooseDaTags(this, params, choices)) return;
      // The highest number is passed by reference from the layer item, so a change made by the
      // numbering is there for the next add.
      added = AddDaTags(server, choices, m_pLayerItem->highestTagId);
      break;
    }
    case kServerKindOpcUa: {
      std::vector<UATagChoice> choices;
      if (!dialogs.chooseUaTags || !dialogs.chooseUaTags(this, params, choices)) return;
      added = AddUaTags(server, choices, m_pLayerItem->highestTagId);
      break;
    }
    case kServerKindRest: {
      std::vector<RestTagChoice> choices;
      if (!dialogs.chooseRestTags || !dialogs.chooseRestTags(this, params, choices)) return;
      added = AddRestTags(server, choices, m_pLayerItem->highestTagId);
      break;
    }
  }
  // Only AddUaTags() reports refused names; the DA and REST functions skip duplicates silently.
  // Choices that did not fail were still added, and the frame hears of them after the warnings.
  for (const std::u16string& name : added.refused) MessageBoxStringId(IDS_TAG_ALREADY_USED, name, MB_ICONWARNING);
  for (const UnstorableIdentifier& node : added.unstorable)
    AfxMessageBox(FormatStringId2(IDS_TAG_ID_NOT_STORABLE, node.browseName, node.bytes), MB_ICONWARNING);
  if (added.noFreeTagId) AfxMessageBox(LoadStringText(nullptr, IDS_NO_FREE_TAG_ID), MB_ICONWARNING);
  // One message per new element, in the order of the choices.
  for (ConfigNode* tag : added.added) SendToFrame(WM_ADDTAG, 1, reinterpret_cast<LPARAM>(tag));
}

// The frame removes the element and its item and shows another page: the
// page is not touched after the message.
void CPpgOPCServerAndTags::OnBnClickedDelete() {
  if (m_pTag) {
    // Held in a local, so that sending the message needs no member once the question has been
    // answered.
    ConfigNode* tag = m_pTag;
    if (!IsDeletableTag(tag)) return;
    if (MessageBoxStringId(IDS_DELETE_TAG_QUESTION, TagQuestionName(tag), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    SendToFrame(WM_DELETETAG, 1, reinterpret_cast<LPARAM>(tag));
    return;
  }
  // Reached only on a server page, since the tag branch above returns in every case. A server
  // without ConnectionParams is not deleted.
  ConfigNode* server = m_pServer;
  if (!server || !ConnectionParamsOf(server)) return;
  if (MessageBoxStringId(IDS_DELETE_SERVER_QUESTION, ServerQuestionName(server), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  SendToFrame(WM_DELETESERVER, 1, reinterpret_cast<LPARAM>(server));
}

void CPpgOPCServerAndTags::OnBnClickedTest() {
  const std::optional<ServerKind> kind = ServerKindOf(m_pServer);
  // An empty kind differs from both values and so returns as well. REST tags have no test window.
  if (!m_pTag || (kind != kServerKindOpcDa && kind != kServerKindOpcUa)) return;
  if (ServerTagsDialogs& dialogs = ServerTagsPageDialogs(); dialogs.testTag) dialogs.testTag(this, m_pTag);
}

void CPpgOPCServerAndTags::OnBnClickedRefresh() {
  if (ServerKindOf(m_pServer) != kServerKindOpcUa) return;
  // On a server page m_pTag is null, which asks for a check of all the server's tags.
  if (ServerTagsDialogs& dialogs = ServerTagsPageDialogs(); dialogs.refreshUaTags)
    dialogs.refreshUaTags(this, m_pServer, m_pTag);
}

void CPpgOPCServerAndTags::OnBnClickedClear() {
  if (!m_pTag || ServerKindOf(m_pServer) != kServerKindOpcUa) return;
  if (MessageBoxStringId(IDS_CLEAR_TAG_QUESTION, TagQuestionName(m_pTag), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Only the binding goes; the element stays in place, so m_pTag and m_pShown are still good for
  // the refill.
  ClearTagBinding(m_pTag);
  SetFrameModified();
  RefreshContent();
}

}  // namespace qiro::admin
