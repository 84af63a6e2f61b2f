// The server and tags page on message-only windows inside a frame that
// records its messages: its buttons by the kind of item, the grid's edits
// in the document, the tags added from scripted browsers, the questions of
// delete and clear, and the file choice of the certificate rows.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "admin/pages/PpgServerAndTags.h"
#include "admin/res/AdminResources.h"
#include "admin/res/PageDialogs.h"
#include "admin/servers/ServerResources.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/com/ComError.h"
#include "platform/mfc/Modal.h"
#include "platform/win32/tests/TempRoot.h"
#include "standins/gis/store/LayerFile.h"
#include "tests/RecordingFrame.h"
#include "tests/StandinLibraries.h"

namespace qiro::admin {
namespace {

using namespace mfc;
using testing::RecordingFrame;
using testing::Sent;
namespace lo = layeropc;

// What the fixture keeps of each message box request: the wording, and the flags from which tests
// read the buttons and the icon.
struct Box {
  std::u16string text;
  UINT type;
};

// The fixture answers message boxes itself, so no test waits for a user. Tests build elements
// under root_, wrap them in tree items, show a page on area_, then check the document, the boxes
// and what frame_ recorded.
class ServerTagsPageTest : public ::testing::Test {
 protected:
  // A failed ASSERT here ends the setup and keeps the test body from running; TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(testing::StartLibraries());
    RegisterAdminResources();
    RegisterServerDialogResources();
    ASSERT_TRUE(testing::CreatePageHost(frame_, area_));
    // The handler reads answer_ at each call, so a test can switch between yes and no from one
    // click to the next. It captures this, so TearDown has to put the former handler back before
    // the fixture goes away.
    previousBox_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      boxes_.push_back({r.text, r.type});
      return answer_;
    });
    // Tests overwrite entries in this shared table of dialog functions, so a copy is taken first
    // for TearDown to restore.
    savedDialogs_ = ServerTagsPageDialogs();
    doc_ = MakeConfigTree();
    root_ = doc_->AddElement(lo::kQiroOPC);
    // New tags are numbered upward from here: with 7 as the highest, the next two get 8 and 9.
    layer_.highestTagId = 7;
    // One database for the lookups: objects of class Valve belong to base 7, shown as Plant. Its
    // query 0 is shown as Valves and has the field Pressure, shown by its Russian caption.
    layer_.structure[u"Valve"] = LayerDatabaseEntry{7, u"", u"Plant", {{0, {u"Valves", {{u"Pressure", u"Давление"}}}}}};
  }
  // Handlers set by a test capture its local variables by reference, and those are gone by now.
  // All hooks are reset here, so a test needs no cleanup of its own.
  void TearDown() override {
    SetMessageBoxHandler(previousBox_);
    SetFileDialogHandler(nullptr);
    ServerTagsPageDialogs() = savedDialogs_;
  }

  // Appends a new server on each call, together with an empty connection parameters element, which
  // Params looks up and the tests then fill.
  ConfigNode* Server(const char16_t* kind) {
    ConfigNode* s = root_->AddElement(kind);
    s->AddElement(lo::kConnectionParams);
    return s;
  }
  static ConfigNode* Params(ConfigNode* server) { return server->FindChild(kFindElements, lo::kConnectionParams); }
  // The fixture owns the item, so the returned pointer lasts until the fixture ends. Growth of the
  // vector moves only the owning pointers, not the items.
  CTreeItemOPCServer* ServerItem(ConfigNode* server) {
    servers_.push_back(std::make_unique<CTreeItemOPCServer>(u"S", &folder_, nullptr, server));
    return servers_.back().get();
  }
  // Each call also makes a new server item as the tag's parent, even when the same server element
  // already has one.
  CTreeItemOPCTag* TagItem(ConfigNode* tag, ConfigNode* server) {
    tags_.push_back(std::make_unique<CTreeItemOPCTag>(u"T", ServerItem(server), nullptr, tag));
    return tags_.back().get();
  }
  // The item is set before the window is created, so the page knows what it shows when it builds
  // its controls. A failed ASSERT leaves only this helper; the calling test goes on.
  void Show(CPpgOPCServerAndTags& page, CTreeItem* item) {
    ASSERT_TRUE(page.SetItem(item));
    ASSERT_TRUE(page.CreatePage(&area_));
  }
  // Reads the control's own style bit. IsWindowVisible would also depend on the parents, which are
  // never on screen here. The control must exist.
  static bool Shown(CWnd& page, int id) { return (page.GetDlgItem(id)->GetStyle() & WS_VISIBLE) != 0; }
  // Sends the page the notification a pressed button would send. It works for hidden buttons too,
  // and because SendMessage is synchronous, all effects can be checked on return.
  static void Click(CWnd& page, int id) {
    page.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(page.GetDlgItem(id)));
  }
  // Counts the rows computed from the shown element as it stands now, so the number follows every
  // change in the document.
  static int Rows(CPpgOPCServerAndTags& page) { return int(GridRows(page.GetShownElement()).size()); }

  RecordingFrame frame_;
  CWnd area_;
  MessageBoxHandler previousBox_;
  std::vector<Box> boxes_;
  int answer_ = IDYES;
  ServerTagsDialogs savedDialogs_;
  ConfigNodePtr doc_;
  // Points into the tree that doc_ owns.
  ConfigNode* root_ = nullptr;
  // Must stay declared before folder_, whose initializer takes its address; members are built in
  // order of declaration.
  CTreeItemLayer layer_{u"L", nullptr};
  CTreeItemOPCFolder folder_{kTreeServerFolder, u"OPC серверы", &layer_, nullptr};
  std::vector<std::unique_ptr<CTreeItemOPCServer>> servers_;
  std::vector<std::unique_ptr<CTreeItemOPCTag>> tags_;
};

TEST_F(ServerTagsPageTest, ButtonsByTheKindOfItem) {
  struct Case {
    const char16_t* server;
    const char16_t* tag;  // null: the server item
    bool test, refresh, clear;
  };
  // Refresh is for UA items only, clear for UA tags only, and test for tags of every kind but for
  // no server.
  const Case cases[] = {
      {lo::kOPCUAServer, nullptr, false, true, false},           {lo::kOPCUAServer, lo::kOPCUATag, true, true, true},
      {lo::kOPCDAServer, nullptr, false, false, false},          {lo::kOPCDAServer, lo::kOPCDATag, true, false, false},
      {lo::kOPCRESTServer, lo::kOPCRESTTag, true, false, false},
  };
  for (const Case& c : cases) {
    ConfigNode* server = Server(c.server);
    // The casts bring both branches to the common base, since the conditional operator needs one
    // type.
    CTreeItem* item = c.tag ? static_cast<CTreeItem*>(TagItem(server->AddElement(c.tag), server))
                            : static_cast<CTreeItem*>(ServerItem(server));
    CPpgOPCServerAndTags page;
    Show(page, item);
    SCOPED_TRACE(text::Utf16ToUtf8(c.tag ? c.tag : c.server));
    EXPECT_EQ(Shown(page, IDC_TAGS_TEST), c.test);
    EXPECT_EQ(Shown(page, IDC_TAGS_REFRESH), c.refresh);
    EXPECT_EQ(Shown(page, IDC_TAGS_CLEAR), c.clear);
    EXPECT_TRUE(Shown(page, IDC_TAGS_ADD));
    EXPECT_TRUE(Shown(page, IDC_TAGS_DELETE));
    EXPECT_NE(page.GetGridWindow(), nullptr);
    EXPECT_EQ(page.GetDlgItem(IDC_PPG_PLACEHOLDER), nullptr);
  }
  // A layer item is neither a server nor a tag, so the page refuses it.
  EXPECT_FALSE(CPpgOPCServerAndTags().SetItem(&layer_));
}

// Edits reach the document at once and mark the frame modified; the
// history switch rebuilds the grid from inside its own notification.
TEST_F(ServerTagsPageTest, GridEditsWriteTheTag) {
  ConfigNode* server = Server(lo::kOPCUAServer);
  ConfigNode* tag = server->AddElement(lo::kOPCUATag);
  // Base 7 is the database set up by the fixture, which is why row 5 reads Plant below.
  tag->SetAttribute(lo::kBaseID, u"7");
  CPpgOPCServerAndTags page;
  Show(page, TagItem(tag, server));
  IPropertyGrid* grid = page.GetGrid();
  EXPECT_EQ(Rows(page), 14);
  EXPECT_EQ(grid->GetCellText(5, 1), u"Plant");
  // Attributes are child nodes, and BaseID is the first. Having no sibling proves that showing the
  // page stored no default values.
  EXPECT_EQ(tag->firstChild->nextSibling, nullptr);  // showing writes nothing
  EXPECT_EQ(frame_.modified, 0);

  ASSERT_TRUE(testing::UserEdit(grid, 3, 1, u"250"));
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kRefreshRate)), u"250");
  EXPECT_EQ(frame_.modified, 1);
  // What is no number in its range is refused with the range; the cell
  // shows the stored value again and nothing counts as changed.
  for (auto [row, typed, range] :
       {std::tuple{3, u"250мс", u"0 до 2147483647"}, {3, u"-5", u"0 до 2147483647"}, {1, u"xyz", u"1 до 2147483647"}}) {
    // Emptied on each round, so the single box expected below comes from this edit.
    boxes_.clear();
    ASSERT_TRUE(testing::UserEdit(grid, row, 1, typed));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, std::u16string(u"Введите целое число от ") + range + u".");
    EXPECT_EQ(boxes_[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
  }
  boxes_.clear();
  EXPECT_EQ(grid->GetCellText(3, 1), u"250");
  // The id row shows -1 while the attribute is absent; the refused text must not have created it.
  EXPECT_EQ(grid->GetCellText(1, 1), u"-1");
  EXPECT_EQ(tag->FindChild(kFindAttributes, lo::kQiroID), nullptr);
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kBaseID)), u"7");
  EXPECT_EQ(frame_.modified, 1);
  // The list shows words, but the attribute takes a code: this entry is stored as 1.
  ASSERT_TRUE(testing::UserChoose(grid, 2, 1, u"Чтение(асинхронное) с заданным интервалом времени"));
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kSubscriptionType)), u"1");
  // The query is picked by its caption and stored by its key in the fixture's structure, here 0.
  ASSERT_TRUE(testing::UserChoose(grid, 6, 1, u"Valves"));
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kQueryIndex)), u"0");
  // The user picks the caption, while the document keeps the field's real name.
  ASSERT_TRUE(testing::UserChoose(grid, 7, 1, u"Давление"));
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kFieldName)), u"Pressure");
  EXPECT_FALSE(testing::UserChoose(grid, 8, 1, u"Время"));  // not in the list

  // Switching history off takes one row away, 14 to 13, and switching it on brings it back. An
  // interval of its own then adds two more, 14 to 16.
  ASSERT_TRUE(testing::UserChoose(grid, 12, 1, u"Нет"));
  EXPECT_EQ(Rows(page), 13);
  EXPECT_EQ(grid->GetCellText(12, 1), u"Нет");
  ASSERT_TRUE(testing::UserChoose(grid, 12, 1, u"Да"));
  ASSERT_TRUE(testing::UserChoose(grid, 13, 1, u"Задать интервал времени"));
  EXPECT_EQ(Rows(page), 16);
  // The new interval row starts with 250, the same value as the refresh rate typed earlier.
  EXPECT_EQ(grid->GetCellText(14, 1), u"250");
  ASSERT_TRUE(testing::UserChoose(grid, 15, 1, u"MAX"));
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kStatsFunc)), u"2");
  // One for the accepted 250 and seven for the accepted choices since. The three refused numbers
  // and the choice missing from the list add nothing.
  EXPECT_EQ(frame_.modified, 8);
  EXPECT_TRUE(frame_.sent.empty());
}

// An edited server address renames the server's tree item; a URL is kept
// without the blanks pasted around it, and its cell shows what was kept.
TEST_F(ServerTagsPageTest, ServerAddressEditsRenameTheItem) {
  struct Case {
    const char16_t* kind;
    int row;
    const char16_t* typed;
    const char16_t* attribute;
    const char16_t* stored;
  };
  const Case cases[] = {
      {lo::kOPCDAServer, 0, u"Qiro.SimDA.Water.2", lo::kProgID, u"Qiro.SimDA.Water.2"},
      {lo::kOPCUAServer, 0, u"opc.tcp://127.0.0.1:4841", lo::kServerUrl, u"opc.tcp://127.0.0.1:4841"},
      {lo::kOPCUAServer, 0, u"  opc.tcp://127.0.0.1:4842\t\n", lo::kServerUrl, u"opc.tcp://127.0.0.1:4842"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.kind));
    ConfigNode* server = Server(c.kind);
    CPpgOPCServerAndTags page;
    Show(page, ServerItem(server));
    // Emptied after the page is shown, so that only messages caused by the edit are compared.
    frame_.sent.clear();
    ASSERT_TRUE(testing::UserEdit(page.GetGrid(), c.row, 1, c.typed));
    EXPECT_EQ(std::u16string(Params(server)->GetAttribute(c.attribute)), c.stored);
    EXPECT_EQ(page.GetGrid()->GetCellText(c.row, 1), c.stored);
    // The frame gets the server's element, from which it can tell which item to rename.
    EXPECT_EQ(frame_.sent, (std::vector<Sent>{{WM_UPDATETAG, 1, LPARAM(server)}}));
  }
  // Other rows rename nothing.
  ConfigNode* server = Server(lo::kOPCUAServer);
  CPpgOPCServerAndTags page;
  Show(page, ServerItem(server));
  frame_.sent.clear();
  ASSERT_TRUE(testing::UserChoose(page.GetGrid(), 4, 1, u"Да"));
  EXPECT_EQ(std::u16string(Params(server)->GetAttribute(lo::kEncrypt)), u"1");
  EXPECT_TRUE(frame_.sent.empty());
}

TEST_F(ServerTagsPageTest, ObjectLookupFillsTheDatabaseAndQueryCells) {
  win32::testing::TempRoot dir;
  const std::string path = dir.path() + "/page.qlf";
  gisstore::LayerFile::Create(path);
  // The object's class name is the key of the fixture's structure entry. The temporary file object
  // is destroyed at the end of this statement, before the layer is opened.
  gisstore::LayerFile(path).PutObject(11, "Valve", 0);
  layer_.layer = TheAdminLibraries().gisRoot->OpenLayer(text::Utf8ToUtf16(path));
  ASSERT_TRUE(layer_.layer);
  ConfigNode* server = Server(lo::kOPCDAServer);
  ConfigNode* tag = server->AddElement(lo::kOPCDATag);
  CPpgOPCServerAndTags page;
  Show(page, TagItem(tag, server));
  IPropertyGrid* grid = page.GetGrid();
  // The typed id leads from object 11 to its class Valve, then to base 7. The base is stored, and
  // both the database and query cells are filled.
  ASSERT_TRUE(testing::UserEdit(grid, 1, 1, u"11"));
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kBaseID)), u"7");
  EXPECT_EQ(grid->GetCellText(5, 1), u"Plant");
  EXPECT_EQ(grid->GetCellText(6, 1), u"Valves");

  // A base other than 7 makes any unwanted write by the following lookups visible.
  tag->SetAttribute(lo::kBaseID, u"3");
  ASSERT_TRUE(testing::UserEdit(grid, 1, 1, u"404"));  // no such object: the cell empties, the base stays
  EXPECT_EQ(grid->GetCellText(5, 1), u"");
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kBaseID)), u"3");

  // A failing map library is reported in the log; the page goes on.
  testing::FailNextMapCall("GetMapObjects", 1, E_FAIL);
  // The typed id is stored even though the lookup fails; only the database cell is left empty.
  ASSERT_TRUE(testing::UserEdit(grid, 1, 1, u"12"));
  ASSERT_EQ(frame_.logLines.size(), 1u);
  EXPECT_EQ(frame_.logLines[0], u"Unspecified error.");
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kQiroID)), u"12");
  EXPECT_EQ(grid->GetCellText(5, 1), u"");
  // So is one that answers "done" without the object list.
  testing::FailNextMapCall("GetMapObjects", 1, S_OK);
  ASSERT_TRUE(testing::UserEdit(grid, 1, 1, u"13"));
  ASSERT_EQ(frame_.logLines.size(), 2u);
  // Success without a list is reported as a null pointer error.
  EXPECT_EQ(frame_.logLines[1], com::ComError(E_POINTER).ErrorMessage());
  EXPECT_EQ(grid->GetCellText(5, 1), u"");

  layer_.highestTagId = -1;  // closed: no lookup
  ASSERT_TRUE(testing::UserEdit(grid, 1, 1, u"11"));
  // Object 11 would have set the base to 7, so the remaining 3 shows that no lookup took place.
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kBaseID)), u"3");
  // Five ids were typed, and each counts as one change whatever its lookup gave.
  EXPECT_EQ(frame_.modified, 5);
}

TEST_F(ServerTagsPageTest, AddAnnouncesTheNewTagsWithTheirNumbers) {
  ConfigNode* server = Server(lo::kOPCDAServer);
  Params(server)->SetAttribute(lo::kProgID, u"Qiro.Sim.1");
  server->AddElement(lo::kOPCDATag)->SetAttribute(lo::kName, u"Old");
  std::vector<std::u16string> asked;
  // The first choice differs from the existing tag Old only by case and is dropped without a box;
  // the other two are added. An empty optional stands for a cancelled dialog.
  std::optional<std::vector<DATagChoice>> answer =
      std::vector<DATagChoice>{{0, u"", u"old"}, {0, u"A\\", u"New"}, {2, u"", u"Arr"}};
  ServerTagsPageDialogs().chooseDaTags = [&](CWnd*, const ConfigNode* params, std::vector<DATagChoice>& out) {
    asked.push_back(params->GetAttribute(lo::kProgID));
    if (answer) out = *answer;
    return answer.has_value();
  };
  CPpgOPCServerAndTags page;
  Show(page, ServerItem(server));
  Click(page, IDC_TAGS_ADD);
  EXPECT_EQ(asked, std::vector<std::u16string>{u"Qiro.Sim.1"});
  // The new tags are appended in the order chosen, so they are the last two children.
  ConfigNode* added = server->lastChild->prevSibling;
  ConfigNode* array = server->lastChild;
  EXPECT_EQ(frame_.sent, (std::vector<Sent>{{WM_ADDTAG, 1, LPARAM(added)}, {WM_ADDTAG, 1, LPARAM(array)}}));
  EXPECT_EQ(std::u16string(added->GetAttribute(lo::kTagId)), u"8");
  EXPECT_EQ(std::u16string(array->GetAttribute(lo::kTagId)), u"9");
  EXPECT_EQ(layer_.highestTagId, 9);
  EXPECT_TRUE(boxes_.empty());

  answer.reset();  // cancelled: nothing changes
  frame_.sent.clear();
  Click(page, IDC_TAGS_ADD);
  EXPECT_TRUE(frame_.sent.empty());
  EXPECT_EQ(layer_.highestTagId, 9);
}

TEST_F(ServerTagsPageTest, UaDuplicateIsWarnedAndTheOthersAdded) {
  ConfigNode* server = Server(lo::kOPCUAServer);
  // Builds a variable node in namespace 2, with the name and numeric id given.
  auto variable = [](const char* name, uint32_t id) {
    UATagChoice c;
    c.Reference.nodeClass = opcua::NodeClass::Variable;
    c.Reference.nodeId.nodeId = opcua::NodeId::makeNumeric(2, id);
    c.Reference.browseName = {2, name};
    return c;
  };
  ServerTagsPageDialogs().chooseUaTags = [&](CWnd*, const ConfigNode*, std::vector<UATagChoice>& out) {
    out = {variable("Temp", 1), variable("Level", 2)};
    return true;
  };
  CPpgOPCServerAndTags page;
  Show(page, ServerItem(server));
  Click(page, IDC_TAGS_ADD);
  // Both are new on the first round, so each is announced; the second round then meets Temp again.
  EXPECT_EQ(frame_.sent.size(), 2u);
  frame_.sent.clear();
  ServerTagsPageDialogs().chooseUaTags = [&](CWnd*, const ConfigNode*, std::vector<UATagChoice>& out) {
    out = {variable("Temp", 1), variable("Flow", 3)};
    return true;
  };
  Click(page, IDC_TAGS_ADD);
  // Unlike the DA case above, a repeated UA tag is named in a warning, and the remaining choice is
  // still added.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"Параметр Temp уже используется и не может быть добавлен.");
  EXPECT_EQ(boxes_[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
  EXPECT_EQ(frame_.sent, (std::vector<Sent>{{WM_ADDTAG, 1, LPARAM(server->lastChild)}}));
  EXPECT_EQ(std::u16string(server->lastChild->GetAttribute(lo::kBrowseName)), u"Flow");
}

TEST_F(ServerTagsPageTest, DeleteAsksAndSendsTheElement) {
  ConfigNode* server = Server(lo::kOPCUAServer);
  Params(server)->SetAttribute(lo::kServerUrl, u"opc.tcp://127.0.0.1:4840");
  ConfigNode* tag = server->AddElement(lo::kOPCUATag);
  // The question joins the browse folder, with its closing backslash, and the display name into
  // one path.
  tag->SetAttribute(lo::kBrowseFolder, u"Objects\\Plant\\");
  tag->SetAttribute(lo::kDisplayName, u"Давление");
  {
    CPpgOPCServerAndTags page;
    Show(page, TagItem(tag, server));
    answer_ = IDNO;
    Click(page, IDC_TAGS_DELETE);
    EXPECT_TRUE(frame_.sent.empty());
    answer_ = IDYES;
    Click(page, IDC_TAGS_DELETE);
    // Both clicks asked, but only the one answered yes sent a message.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text, u"Удалить тег \"Objects\\Plant\\Давление\"?");
    EXPECT_EQ(boxes_[1].type, UINT(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(frame_.sent, (std::vector<Sent>{{WM_DELETETAG, 1, LPARAM(tag)}}));
  }
  frame_.sent.clear();
  {
    CPpgOPCServerAndTags page;
    Show(page, ServerItem(server));
    Click(page, IDC_TAGS_DELETE);
    // A server is named in the question by its address from the connection parameters.
    EXPECT_EQ(boxes_.back().text, u"Удалить OPC сервер \"opc.tcp://127.0.0.1:4840\"?");
    EXPECT_EQ(frame_.sent, (std::vector<Sent>{{WM_DELETESERVER, 1, LPARAM(server)}}));
  }
  frame_.sent.clear();
  boxes_.clear();
  // Neither an element inside an array tag nor a server without connection parameters can be
  // deleted here: the click neither asks nor sends.
  ConfigNode* da = Server(lo::kOPCDAServer);
  ConfigNode* elem = da->AddElement(lo::kOPCDAArrayTag)->AddElement(lo::kOPCDAArrayElem);
  ConfigNode* bare = root_->AddElement(lo::kOPCRESTServer);  // no connection parameters
  for (CTreeItem* item : {static_cast<CTreeItem*>(TagItem(elem, da)), static_cast<CTreeItem*>(ServerItem(bare))}) {
    CPpgOPCServerAndTags page;
    Show(page, item);
    Click(page, IDC_TAGS_DELETE);
  }
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(frame_.sent.empty());
}

TEST_F(ServerTagsPageTest, ClearRemovesTheBindingAndShowsTheDefaults) {
  ConfigNode* server = Server(lo::kOPCUAServer);
  ConfigNode* tag = server->AddElement(lo::kOPCUATag);
  tag->SetAttribute(lo::kDisplayName, u"Temp");
  tag->SetAttribute(lo::kQiroID, u"11");
  // With history off the tag has 13 rows; clearing removes this attribute, and the count returns
  // to 14.
  tag->SetAttribute(lo::kWriteHist, u"0");
  tag->SetAttribute(lo::kRefreshRate, u"500");
  CPpgOPCServerAndTags page;
  Show(page, TagItem(tag, server));
  EXPECT_EQ(Rows(page), 13);
  answer_ = IDNO;
  Click(page, IDC_TAGS_CLEAR);
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kQiroID)), u"11");
  EXPECT_EQ(frame_.modified, 0);
  answer_ = IDYES;
  Click(page, IDC_TAGS_CLEAR);
  EXPECT_EQ(boxes_.back().text, u"Очистить параметры тега \"Temp\"?");
  EXPECT_EQ(tag->FindChild(kFindAttributes, lo::kQiroID), nullptr);
  // Clearing is selective: the refresh rate survives, while the object id and the history switch
  // go.
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kRefreshRate)), u"500");
  EXPECT_EQ(Rows(page), 14);  // WriteHist back to its default
  EXPECT_EQ(page.GetGrid()->GetCellText(1, 1), u"-1");
  // Only the confirmed clear counts as a change.
  EXPECT_EQ(frame_.modified, 1);
}

TEST_F(ServerTagsPageTest, TestAndRefreshReachTheirWindows) {
  std::vector<const ConfigNode*> tested;
  std::vector<std::pair<const ConfigNode*, const ConfigNode*>> refreshed;
  ServerTagsPageDialogs().testTag = [&](CWnd*, ConfigNode* tag) { tested.push_back(tag); };
  ServerTagsPageDialogs().refreshUaTags = [&](CWnd*, ConfigNode* server, ConfigNode* tag) {
    refreshed.push_back({server, tag});
  };
  ConfigNode* ua = Server(lo::kOPCUAServer);
  ConfigNode* uaTag = ua->AddElement(lo::kOPCUATag);
  ConfigNode* rest = Server(lo::kOPCRESTServer);
  ConfigNode* restTag = rest->AddElement(lo::kOPCRESTTag);
  // Both buttons are clicked for each item, even where they are hidden, so the handlers themselves
  // must sort out the kinds.
  for (CTreeItem* item : {static_cast<CTreeItem*>(TagItem(uaTag, ua)), static_cast<CTreeItem*>(ServerItem(ua)),
                          static_cast<CTreeItem*>(TagItem(restTag, rest))}) {
    CPpgOPCServerAndTags page;
    Show(page, item);
    Click(page, IDC_TAGS_TEST);
    Click(page, IDC_TAGS_REFRESH);
  }
  // Only the UA tag reaches this window; neither the server item nor the REST tag does.
  EXPECT_EQ(tested, std::vector<const ConfigNode*>{uaTag});
  // A server item refreshes with a null tag, a tag item with its server and itself. The REST tag
  // adds no entry.
  EXPECT_EQ(refreshed, (std::vector<std::pair<const ConfigNode*, const ConfigNode*>>{{ua, uaTag}, {ua, nullptr}}));
}

// The program's own check: a server that does not answer is reported.
TEST_F(ServerTagsPageTest, RefreshChecksTheServerItNames) {
  ConfigNode* server = Server(lo::kOPCUAServer);
  // The dialog table is left as it was, so the real check runs. It relies on nothing listening at
  // this local port.
  Params(server)->SetAttribute(lo::kServerUrl, u"opc.tcp://127.0.0.1:1");
  CPpgOPCServerAndTags page;
  Show(page, ServerItem(server));
  Click(page, IDC_TAGS_REFRESH);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"Не удалось соединиться с сервером opc.tcp://127.0.0.1:1.");
}

TEST_F(ServerTagsPageTest, CertificateRowsChooseFiles) {
  ConfigNode* server = Server(lo::kOPCUAServer);
  ConfigNode* p = Params(server);
  // With certificate login on, row 2 is a file choice whose path goes into the user name
  // attribute.
  p->SetAttribute(lo::kAuthenticationCert, u"1");
  p->SetAttribute(lo::kEncrypt, u"1");
  std::vector<FileDialogRequest> asked;
  std::optional<FileDialogAnswer> answer = FileDialogAnswer{u"/pki/user.der", 2};
  // The handler reads answer by reference, so each press below can get a different file, or none.
  SetFileDialogHandler([&](const FileDialogRequest& r) {
    asked.push_back(r);
    return answer;
  });
  CPpgOPCServerAndTags page;
  Show(page, ServerItem(server));
  ASSERT_TRUE(testing::UserPress(page.GetGrid(), 2, 1));
  ASSERT_EQ(asked.size(), 1u);
  // The filter index counts from one, so 2 means filters[1], the DER entry.
  EXPECT_EQ(asked[0].filterIndex, 2);
  ASSERT_EQ(asked[0].filters.size(), 2u);
  EXPECT_EQ(asked[0].filters[1].patterns, std::vector<std::u16string>{u"*.DER"});
  EXPECT_EQ(asked[0].title, u"Select Certificates DER");
  EXPECT_EQ(std::u16string(p->GetAttribute(lo::kUserName)), u"/pki/user.der");
  EXPECT_EQ(page.GetGrid()->GetCellText(2, 1), u"/pki/user.der");
  EXPECT_GE(frame_.modified, 1);

  answer = FileDialogAnswer{u"/pki/own.key", 2};
  ASSERT_TRUE(testing::UserPress(page.GetGrid(), 6, 1));
  // The private key row also takes KEY files, where the certificate row offers DER alone.
  EXPECT_EQ(asked[1].filters[1].patterns, (std::vector<std::u16string>{u"*.DER", u"*.KEY"}));
  EXPECT_EQ(asked[1].title, u"Select private key");
  EXPECT_EQ(std::u16string(p->GetAttribute(lo::kPrivateKey)), u"/pki/own.key");

  answer.reset();  // cancelled: nothing written, still marked modified
  // Taken just before the cancelled press, so the check does not depend on how often the earlier
  // choices marked the frame.
  const int before = frame_.modified;
  ASSERT_TRUE(testing::UserPress(page.GetGrid(), 5, 1));
  EXPECT_EQ(p->FindChild(kFindAttributes, lo::kCertificate), nullptr);
  EXPECT_EQ(frame_.modified, before + 1);
}

}  // namespace
}  // namespace qiro::admin
