// The server and tag grids on the stand-in grid: the rows each element
// shows, their values, the drop-down entries, what an edited cell writes
// back, and the object lookup against a layer of the GIS stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "admin/pages/ServerTagsGrid.h"
#include "admin/res/AdminResources.h"
#include "admin/res/PageDialogs.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/win32/tests/TempRoot.h"
#include "standins/gis/store/LayerFile.h"
#include "tests/StandinLibraries.h"

namespace qiro::admin {
namespace {

namespace lo = layeropc;
using F = GridField;

// The texts of the read-mode cells. The code stored for a text depends on the server: the blocking
// read is 1 for OPC DA but 2 for OPC UA, where 1 is the asynchronous read.
constexpr char16_t kSubscription[] = u"Подписка на изменения";
constexpr char16_t kBlocking[] = u"Чтение(блокирующее) с заданным интервалом времени";
constexpr char16_t kAsync[] = u"Чтение(асинхронное) с заданным интервалом времени";

// Two databases: 7 "Plant" (queries 0 "Valves" and 2 "Pumps") for the
// types "Valve" and "Pump", 9 "Roads" without queries for "Road".
LayerStructureMap Structure() {
  // The map leads from an object's type to its database, so one database can stand under several
  // types, as "Plant" does.
  LayerStructureMap s;
  LayerDatabaseEntry plant;
  plant.baseId = 7;
  plant.name = u"Plant";
  // Query 2 is entered before query 0 and index 1 is left out; the tests of the entries' order and
  // of an index without a query rely on both. A field pairs its stored name with the caption that
  // the grid shows.
  plant.queries[2] = {u"Pumps", {{u"Flow", u"Расход"}}};
  plant.queries[0] = {u"Valves", {{u"State", u"Состояние"}, {u"Pressure", u"Давление"}, {u"Time", u"Время"}}};
  s[u"Valve"] = plant;
  s[u"Pump"] = plant;
  LayerDatabaseEntry roads;
  roads.baseId = 9;
  roads.name = u"Roads";
  s[u"Road"] = roads;
  return s;
}

class ServerTagsGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use grid_
    // without checking it.
    ASSERT_TRUE(testing::StartLibraries());
    RegisterAdminResources();
    doc_ = MakeConfigTree();
    root_ = doc_->AddElement(lo::kQiroOPC);
    grid_ = testing::NewGrid();
    ASSERT_TRUE(grid_);
  }
  ConfigNode* Server(const char16_t* kind) {
    ConfigNode* server = root_->AddElement(kind);
    server->AddElement(lo::kConnectionParams);
    return server;
  }
  // Makes a new server on each call, so two tags of one test never share a parent.
  ConfigNode* Tag(const char16_t* serverKind, const char16_t* tagKind) {
    return Server(serverKind)->AddElement(tagKind);
  }
  ConfigNode* Params(ConfigNode* server) { return server->FindChild(kFindElements, lo::kConnectionParams); }

  std::vector<std::u16string> Captions(const ConfigNode* e) {
    std::vector<std::u16string> captions;
    for (const GridRowSpec& r : GridRows(e)) captions.push_back(r.caption);
    return captions;
  }
  // The value the grid shows for the row of `field`.
  std::u16string Shown(const ConfigNode* e, GridField field) {
    // Fills the grid anew, so that attributes set since the last call are seen. GridRows and the
    // grid number their rows alike, and column 1 holds the values.
    FillServerTagsGrid(*grid_, e, &structure_);
    std::vector<GridRowSpec> rows = GridRows(e);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].field == field) return grid_->GetCellText(LONG(i), 1);
    // A missing row fails the test here; otherwise the empty string returned below would pass for
    // an empty cell.
    ADD_FAILURE() << "no row for the field";
    return {};
  }
  std::u16string Attr(const ConfigNode* e, const char16_t* name) { return e->GetAttribute(name); }

  ConfigNodePtr doc_;
  ConfigNode* root_ = nullptr;
  com::ComPtr<IPropertyGrid> grid_;
  // The structure the grid functions get by default; a test passes null instead to stand for a
  // layer without one.
  LayerStructureMap structure_ = Structure();
};

// ---- rows ---------------------------------------------------------------------------------------

TEST_F(ServerTagsGridTest, RowCountsFollowTheHistorySwitches) {
  struct Case {
    const char16_t* kind;
    const char16_t* writeHist;  // null: absent
    const char16_t* onlyStats;
    size_t rows;
  };
  // A tag has 13 rows while WriteHist is 0, and WriteOnlyStats is ignored then. WriteHist at 1
  // adds the row that chooses when to write, giving 14, and WriteOnlyStats at 1 adds the interval
  // and the statistical function, giving 16. An array element has two rows fewer, 11, 12 or 14,
  // because the read mode and the refresh rate belong to its array.
  const Case cases[] = {
      {lo::kOPCDATag, nullptr, nullptr, 14},  // WriteHist defaults to 1
      {lo::kOPCUATag, u"0", u"1", 13},
      {lo::kOPCRESTTag, u"1", u"0", 14},
      {lo::kOPCDATag, u"1", u"1", 16},
      {lo::kOPCDATag, nullptr, u"1", 16},
      {lo::kOPCDAArrayElem, nullptr, nullptr, 12},
      {lo::kOPCDAArrayElem, u"0", u"1", 11},
      {lo::kOPCDAArrayElem, u"1", u"1", 14},
  };
  for (const Case& c : cases) {
    // The parent is a DA server even for OPC UA and REST tags: the number of rows follows from the
    // element's own kind and switches.
    ConfigNode* e = Tag(lo::kOPCDAServer, c.kind);
    if (c.writeHist) e->SetAttribute(lo::kWriteHist, c.writeHist);
    if (c.onlyStats) e->SetAttribute(lo::kWriteOnlyStats, c.onlyStats);
    EXPECT_EQ(GridRows(e).size(), c.rows) << text::Utf16ToUtf8(c.kind);
  }
}

TEST_F(ServerTagsGridTest, EachElementHasItsRows) {
  ConfigNode* tag = Tag(lo::kOPCUAServer, lo::kOPCUATag);
  tag->SetAttribute(lo::kWriteOnlyStats, u"1");
  EXPECT_EQ(Captions(tag),
            (std::vector<std::u16string>{
                u"Идентификатор тега OPC", u"ID объекта слоя", u"Режим чтения данных", u"Интервал времени (мс)",
                u"Запись значений", u"База данных", u"Запрос", u"Поле базы даных", u"Поле базы даных(дата/время)",
                u"Поле базы даных(статус)", u"Записывать данные при отсутствии изменений",
                u"Обновлять тематическую раскраску", u"Записывать историю значений полученных данных в журнал событий",
                u"Периодичность записи", u"Интервал времени (мс) записи данных в журнал событий",
                u"Статистическая функция"}));
  ConfigNode* elem = Tag(lo::kOPCDAServer, lo::kOPCDAArrayTag)->AddElement(lo::kOPCDAArrayElem);
  std::vector<std::u16string> elemCaptions = Captions(elem);
  ASSERT_EQ(elemCaptions.size(), 12u);
  EXPECT_EQ(elemCaptions[0], u"Индекс элемента в массиве значений тега OPC");
  EXPECT_EQ(elemCaptions[2], u"Запись значений");
  EXPECT_EQ(elemCaptions[10], u"Записывать историю значений в журнал событий");
  EXPECT_EQ(Captions(Tag(lo::kOPCDAServer, lo::kOPCDAArrayTag)),
            (std::vector<std::u16string>{u"Идентификатор тега(массива значений) OPC", u"Режим чтения данных",
                                         u"Интервал времени (мс)"}));
  EXPECT_EQ(Captions(Params(Server(lo::kOPCDAServer))),
            (std::vector<std::u16string>{u"ProgID сервера OPC DA", u"Удаленный хост", u"Имя хоста", u"Авторизация",
                                         u"Имя пользователя", u"Пароль", u"Домен", u"Источник данных"}));
  EXPECT_EQ(Captions(Params(Server(lo::kOPCRESTServer))),
            (std::vector<std::u16string>{u"WEB - сервис", u"URL WEB - сервиса", u"Авторизация", u"Имя пользователя",
                                         u"Пароль"}));
  EXPECT_TRUE(GridRows(root_->AddElement(lo::kOPCHistory)).empty());
  EXPECT_TRUE(GridRows(root_->AddElement(lo::kConnectionParams)).empty());  // not under a server
  EXPECT_TRUE(GridRows(nullptr).empty());
}

TEST_F(ServerTagsGridTest, CellKindsOfTheTagGrid) {
  std::vector<GridRowSpec> rows = GridRows(Tag(lo::kOPCDAServer, lo::kOPCDATag));
  EXPECT_TRUE(rows[0].fixed && rows[0].kind == kGridCellReadOnly);
  // The database is found through BaseID, which the object lookup writes, so its name is shown but
  // cannot be typed.
  EXPECT_TRUE(rows[5].fixed && rows[5].kind == kGridCellReadOnly);  // the database
  EXPECT_TRUE(rows[1].button && rows[1].kind == kGridCellEdit);     // QiroID
  EXPECT_EQ(rows[2].kind, kGridCellList);
  EXPECT_EQ(rows[3].kind, kGridCellEdit);
  // The loop leaves out row 0, the tag's number. Among the others the database is the single fixed
  // row.
  for (size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r].fixed, r == 5) << r;
  EXPECT_EQ(GridRows(Tag(lo::kOPCRESTServer, lo::kOPCRESTTag))[2].kind, kGridCellReadOnly);  // REST read mode
}

// Rows 2, 3, 5 and 6 of an OPC UA server follow its authentication and
// encryption; a password cell is masked and never holds the password.
TEST_F(ServerTagsGridTest, UaServerRowsFollowAuthenticationAndEncryption) {
  ConfigNode* p = Params(Server(lo::kOPCUAServer));
  p->SetAttribute(lo::kUserName, u"operator");
  p->SetAttribute(lo::kPassword, u"s3cret");
  p->SetAttribute(lo::kCertificate, u"/pki/own.der");
  // Sums up a row as its caption, the number of its cell kind, b for a button and m for masked, so
  // that one comparison covers the whole layout. The rows are read on each call, so the same
  // lambda shows the layout after a switch has changed.
  auto shape = [&] {
    std::vector<std::u16string> out;
    for (const GridRowSpec& r : GridRows(p))
      out.push_back(r.caption + u"|" + text::FormatInt(r.kind) + (r.button ? u"b" : u"") + (r.masked ? u"m" : u""));
    return out;
  };
  EXPECT_EQ(shape(),
            (std::vector<std::u16string>{u"URL сервера OPC UA|2", u"Авторизация|5", u"Имя пользователя|1", u"Пароль|1m",
                                         u"Шифрование учетных данных|5", u"Сертификат|1", u"Приватный ключ|1"}));
  EXPECT_EQ(Shown(p, F::UserName), u"");  // switched off: shown empty
  EXPECT_EQ(Shown(p, F::Certificate), u"");

  p->SetAttribute(lo::kAuthentication, u"1");
  p->SetAttribute(lo::kEncrypt, u"1");
  // With both switches on, the user name and the password go from kind 1 to 2, and the certificate
  // and the private key from 1 to 3 with a button. The rows keep their number and order; what
  // changes is how they can be edited.
  EXPECT_EQ(shape(),
            (std::vector<std::u16string>{u"URL сервера OPC UA|2", u"Авторизация|5", u"Имя пользователя|2", u"Пароль|2m",
                                         u"Шифрование учетных данных|5", u"Сертификат|3b", u"Приватный ключ|3b"}));
  EXPECT_EQ(Shown(p, F::UaAuthentication), u"Пользователь/пароль");
  EXPECT_EQ(Shown(p, F::UserName), u"operator");
  EXPECT_EQ(Shown(p, F::Certificate), u"/pki/own.der");
  // The placeholder tells that a password is stored but gives away neither its text nor its
  // length. WriteBackTable has the other half of the rule: the placeholder written back stores
  // nothing.
  std::u16string password = Shown(p, F::Password);
  EXPECT_EQ(password, kPasswordPlaceholder);

  // The certificate wins over a stray user-name switch: no cell shows the
  // password as a key path and a masked cell at once.
  p->SetAttribute(lo::kAuthenticationCert, u"1");
  // Authentication and AuthenticationCert are both 1 at this point. Rows 2 and 3 turn from a user
  // name and a masked password into path cells with a button.
  std::vector<std::u16string> certShape = shape();
  EXPECT_EQ(certShape[2], u"Сертификат|3b");
  EXPECT_EQ(certShape[3], u"Приватный ключ|3b");
  EXPECT_EQ(Shown(p, F::UaAuthentication), u"Сертификат");
}

TEST_F(ServerTagsGridTest, PasswordsOfEveryServerAreMasked) {
  for (const char16_t* kind : {lo::kOPCDAServer, lo::kOPCRESTServer, lo::kOPCUAServer}) {
    ConfigNode* p = Params(Server(kind));
    p->SetAttribute(lo::kAuthentication, u"1");
    p->SetAttribute(lo::kPassword, u"s3cret");
    FillServerTagsGrid(*grid_, p, nullptr);
    std::vector<GridRowSpec> rows = GridRows(p);
    // The loop looks at each cell and not just at the password's, so the text would also be
    // noticed in a wrong row. Adding the flag counts the masked rows, and there must be exactly
    // one.
    int masked = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_NE(grid_->GetCellText(LONG(r), 1), u"s3cret");
      masked += rows[r].masked;
    }
    EXPECT_EQ(masked, 1) << text::Utf16ToUtf8(kind);
    // An empty password shows as empty and not as the placeholder, so the cell tells whether one
    // is stored.
    p->SetAttribute(lo::kPassword, u"");
    EXPECT_EQ(Shown(p, F::Password), u"");
  }
}

// ---- values -------------------------------------------------------------------------------------

TEST_F(ServerTagsGridTest, DefaultsAndStoredValues) {
  // The tag starts without attributes, so the values down to WriteOnlyStats are the defaults.
  ConfigNode* tag = Tag(lo::kOPCDAServer, lo::kOPCDATag);
  EXPECT_EQ(Shown(tag, F::TagId), u"-1");
  EXPECT_EQ(Shown(tag, F::QiroID), u"-1");
  EXPECT_EQ(Shown(tag, F::ReadMode), kSubscription);
  EXPECT_EQ(Shown(tag, F::RefreshRate), u"1000");
  EXPECT_EQ(Shown(tag, F::DestType), u"База данных слоя");
  EXPECT_EQ(Shown(tag, F::AlwaysWriteData), u"Нет");
  EXPECT_EQ(Shown(tag, F::WriteHist), u"Да");
  EXPECT_EQ(Shown(tag, F::WriteOnlyStats), u"При получении данных");
  tag->SetAttribute(lo::kWriteOnlyStats, u"1");
  tag->SetAttribute(lo::kRefreshRate, u"500");
  // No StatsWriteInterval is stored, so the cell falls back to the refresh rate, 500. An array
  // element has no refresh rate of its own: it takes the one of its array and shows 2000 further
  // down.
  EXPECT_EQ(Shown(tag, F::StatsWriteInterval), u"500");  // the tag's RefreshRate
  EXPECT_EQ(Shown(tag, F::StatsFunc), u"Не использовать");
  tag->SetAttribute(lo::kStatsFunc, u"3");
  EXPECT_EQ(Shown(tag, F::StatsFunc), u"AVG");
  // A function's code is its position in the drop-down list, from 0 for none to 3 for AVG. 9 lies
  // beyond the list and shows as none.
  tag->SetAttribute(lo::kStatsFunc, u"9");
  EXPECT_EQ(Shown(tag, F::StatsFunc), u"Не использовать");
  tag->SetAttribute(lo::kSubscriptionType, u"2");
  EXPECT_EQ(Shown(tag, F::ReadMode), kBlocking);  // OPC DA: any other code

  ConfigNode* array = Tag(lo::kOPCDAServer, lo::kOPCDAArrayTag);
  array->SetAttribute(lo::kRefreshRate, u"2000");
  ConfigNode* elem = array->AddElement(lo::kOPCDAArrayElem);
  elem->SetAttribute(lo::kWriteOnlyStats, u"1");
  elem->SetAttribute(lo::kElemIndex, u"4");
  EXPECT_EQ(Shown(elem, F::StatsWriteInterval), u"2000");  // the array's RefreshRate
  EXPECT_EQ(Shown(elem, F::ElemIndex), u"4");

  ConfigNode* ua = Tag(lo::kOPCUAServer, lo::kOPCUATag);
  // OPC UA tells three read modes apart, where OPC DA has two. In both, a code without a mode of
  // its own, such as 7 here, shows as the blocking read.
  for (auto [code, shown] : {std::pair{u"0", kSubscription}, {u"1", kAsync}, {u"2", kBlocking}, {u"7", kBlocking}}) {
    ua->SetAttribute(lo::kSubscriptionType, code);
    EXPECT_EQ(Shown(ua, F::ReadMode), shown);
  }

  ConfigNode* da = Params(Server(lo::kOPCDAServer));
  da->SetAttribute(lo::kOPCDADEVICE, u"1");
  da->SetAttribute(lo::kRemote, u"1");
  EXPECT_EQ(Shown(da, F::DataSource), u"DEVICE");
  EXPECT_EQ(Shown(da, F::Remote), u"Да");
  da->SetAttribute(lo::kOPCDADEVICE, u"0");
  EXPECT_EQ(Shown(da, F::DataSource), u"CACHE");
}

TEST_F(ServerTagsGridTest, DatabaseQueryAndFieldsFromTheLayerStructure) {
  // The cells are resolved step by step: BaseID 7 finds "Plant", QueryIndex 0 finds its query
  // "Valves", and FieldName "pressure" finds the field captioned "Давление". A step that finds
  // nothing leaves its cell and those that depend on it empty, but the stored attributes stay.
  ConfigNode* tag = Tag(lo::kOPCDAServer, lo::kOPCDATag);
  tag->SetAttribute(lo::kBaseID, u"7");
  tag->SetAttribute(lo::kFieldName, u"pressure");  // names ignore case
  EXPECT_EQ(Shown(tag, F::Database), u"Plant");
  EXPECT_EQ(Shown(tag, F::Query), u"");      // no QueryIndex
  EXPECT_EQ(Shown(tag, F::FieldName), u"");  // fields need the query
  tag->SetAttribute(lo::kQueryIndex, u"0");
  EXPECT_EQ(Shown(tag, F::Query), u"Valves");
  EXPECT_EQ(Shown(tag, F::FieldName), u"Давление");
  EXPECT_EQ(Shown(tag, F::FieldNameDT), u"");
  tag->SetAttribute(lo::kQueryIndex, u"1");  // no such query
  EXPECT_EQ(Shown(tag, F::Query), u"");
  // BaseID is still 7, but without a structure there is no name for it, so row 5, the database, is
  // empty.
  FillServerTagsGrid(*grid_, tag, nullptr);  // no layer structure
  EXPECT_EQ(grid_->GetCellText(5, 1), u"");
}

// ---- drop-down lists ----------------------------------------------------------------------------

TEST_F(ServerTagsGridTest, DropDownEntries) {
  using V = std::vector<std::u16string>;
  ConfigNode* tag = Tag(lo::kOPCDAServer, lo::kOPCDATag);
  ConfigNode* ua = Tag(lo::kOPCUAServer, lo::kOPCUATag);
  // The list offers the modes of the tag's server: an OPC DA tag or array has no asynchronous
  // read, an OPC UA tag has all three.
  EXPECT_EQ(GridDropDownEntries(tag, F::ReadMode, &structure_), (V{kSubscription, kBlocking}));
  EXPECT_EQ(GridDropDownEntries(ua, F::ReadMode, &structure_), (V{kSubscription, kAsync, kBlocking}));
  EXPECT_EQ(GridDropDownEntries(Tag(lo::kOPCDAServer, lo::kOPCDAArrayTag), F::ReadMode, &structure_),
            (V{kSubscription, kBlocking}));
  EXPECT_EQ(GridDropDownEntries(tag, F::DestType, &structure_), V{});
  EXPECT_EQ(GridDropDownEntries(tag, F::Query, &structure_), V{});  // BaseID -1
  EXPECT_EQ(GridDropDownEntries(tag, F::AlwaysWriteData, &structure_), (V{u"Нет", u"Да"}));
  EXPECT_EQ(GridDropDownEntries(tag, F::WriteHist, &structure_), (V{u"Нет", u"Да"}));
  EXPECT_EQ(GridDropDownEntries(tag, F::WriteOnlyStats, &structure_),
            (V{u"При получении данных", u"Задать интервал времени"}));
  EXPECT_EQ(GridDropDownEntries(tag, F::StatsFunc, &structure_), (V{u"Не использовать", u"MIN", u"MAX", u"AVG"}));
  tag->SetAttribute(lo::kBaseID, u"7");
  // Query 0 comes before query 2, although Structure() enters them the other way round.
  EXPECT_EQ(GridDropDownEntries(tag, F::Query, &structure_), (V{u"Valves", u"Pumps"}));  // by query index
  EXPECT_EQ(GridDropDownEntries(tag, F::FieldName, &structure_), V{});                   // until a query is chosen
  tag->SetAttribute(lo::kQueryIndex, u"0");
  // The captions follow the stored names Pressure, State and Time. Sorting the captions themselves
  // would put "Время" second, and the order of entry would put "Состояние" first.
  EXPECT_EQ(GridDropDownEntries(tag, F::FieldNameST, &structure_),
            (V{u"Давление", u"Состояние", u"Время"}));  // in the order of the field names
  EXPECT_EQ(GridDropDownEntries(tag, F::Query, nullptr), V{});

  ConfigNode* p = Params(Server(lo::kOPCUAServer));
  EXPECT_EQ(GridDropDownEntries(p, F::UaAuthentication, nullptr), (V{u"Нет", u"Пользователь/пароль", u"Сертификат"}));
  EXPECT_EQ(GridDropDownEntries(p, F::Encrypt, nullptr), (V{u"Нет", u"Да"}));
  EXPECT_EQ(GridDropDownEntries(p, F::ServerUrl, nullptr), V{});
}

// ---- writing back ------------------------------------------------------------------------------

TEST_F(ServerTagsGridTest, WriteBackTable) {
  struct Case {
    const char16_t* server;
    const char16_t* tag;  // null: the server's ConnectionParams
    GridField field;
    // The cell's text as it is after editing: a typed value or an entry of the drop-down list.
    std::u16string text;
    const char16_t* attribute;
    const char16_t* expected;  // null: absent
    // Whether the grid has to build its rows again. That is so for the switches that decide which
    // rows there are or how they can be edited, such as WriteHist and Encrypt.
    bool reload;
  };
  // Numbers and URLs are trimmed, URLs also of tabs, line ends and a no-break space. Most lists
  // ignore a text they do not have: "Подписка" and "да" write nothing, the second because of its
  // small letter. The statistical function differs: it takes "max" in any case and stores 0 for an
  // unknown name. The host and password of a DA server and the user name of a REST server are not
  // written, while an OPC UA server takes its credentials.
  const Case cases[] = {
      {lo::kOPCDAServer, lo::kOPCDATag, F::RefreshRate, u" 12 ", lo::kRefreshRate, u"12", false},
      {lo::kOPCDAServer, lo::kOPCDAArrayTag, F::RefreshRate, u"250", lo::kRefreshRate, u"250", false},
      {lo::kOPCDAServer, lo::kOPCDATag, F::StatsWriteInterval, u"60000", lo::kStatsWriteInterval, u"60000", false},
      {lo::kOPCDAServer, lo::kOPCDATag, F::ReadMode, kBlocking, lo::kSubscriptionType, u"1", false},
      {lo::kOPCDAServer, lo::kOPCDATag, F::ReadMode, kAsync, lo::kSubscriptionType, nullptr, false},
      {lo::kOPCDAServer, lo::kOPCDAArrayTag, F::ReadMode, kBlocking, lo::kSubscriptionType, u"1", false},
      {lo::kOPCUAServer, lo::kOPCUATag, F::ReadMode, kAsync, lo::kSubscriptionType, u"1", false},
      {lo::kOPCUAServer, lo::kOPCUATag, F::ReadMode, kBlocking, lo::kSubscriptionType, u"2", false},
      {lo::kOPCUAServer, lo::kOPCUATag, F::ReadMode, kSubscription, lo::kSubscriptionType, u"0", false},
      {lo::kOPCUAServer, lo::kOPCUATag, F::ReadMode, u"Подписка", lo::kSubscriptionType, nullptr, false},
      {lo::kOPCDAServer, lo::kOPCDATag, F::DestType, u"База данных слоя", lo::kDestType, u"0", false},
      {lo::kOPCDAServer, lo::kOPCDATag, F::DestType, u"Файл", lo::kDestType, nullptr, false},
      {lo::kOPCDAServer, lo::kOPCDATag, F::AlwaysWriteData, u"Да", lo::kAlwaysWriteData, u"1", false},
      {lo::kOPCDAServer, lo::kOPCDATag, F::UpdateTheme, u"Нет", lo::kUpdateTheme, u"0", false},
      {lo::kOPCDAServer, lo::kOPCDATag, F::UpdateTheme, u"да", lo::kUpdateTheme, nullptr, false},
      {lo::kOPCDAServer, lo::kOPCDATag, F::WriteHist, u"Нет", lo::kWriteHist, u"0", true},
      {lo::kOPCDAServer, lo::kOPCDAArrayElem, F::WriteHist, u"Да", lo::kWriteHist, u"1", true},
      {lo::kOPCDAServer, lo::kOPCDATag, F::WriteOnlyStats, u"Задать интервал времени", lo::kWriteOnlyStats, u"1", true},
      {lo::kOPCDAServer, lo::kOPCDATag, F::WriteOnlyStats, u"При получении данных", lo::kWriteOnlyStats, u"0", true},
      {lo::kOPCDAServer, lo::kOPCDATag, F::StatsFunc, u"max", lo::kStatsFunc, u"2", false},
      {lo::kOPCDAServer, lo::kOPCDATag, F::StatsFunc, u"Не использовать", lo::kStatsFunc, u"0", false},
      {lo::kOPCDAServer, lo::kOPCDATag, F::StatsFunc, u"MEDIAN", lo::kStatsFunc, u"0", false},
      {lo::kOPCDAServer, nullptr, F::ProgID, u"Qiro.Sim.2", lo::kProgID, u"Qiro.Sim.2", false},
      {lo::kOPCDAServer, nullptr, F::Host, u"plc", lo::kHost, nullptr, false},  // shown only
      {lo::kOPCDAServer, nullptr, F::Password, u"x", lo::kPassword, nullptr, false},
      {lo::kOPCUAServer, nullptr, F::ServerUrl, u"opc.tcp://127.0.0.1:1", lo::kServerUrl, u"opc.tcp://127.0.0.1:1",
       false},
      {lo::kOPCUAServer, nullptr, F::UserName, u"op", lo::kUserName, u"op", false},
      {lo::kOPCUAServer, nullptr, F::Password, u"pw", lo::kPassword, u"pw", false},
      {lo::kOPCUAServer, nullptr, F::Password, kPasswordPlaceholder, lo::kPassword, nullptr, false},
      {lo::kOPCUAServer, nullptr, F::Encrypt, u"Да", lo::kEncrypt, u"1", true},
      {lo::kOPCUAServer, nullptr, F::Certificate, u"/pki/c.der", lo::kCertificate, u"/pki/c.der", false},
      {lo::kOPCUAServer, nullptr, F::PrivateKey, u"/pki/k.key", lo::kPrivateKey, u"/pki/k.key", false},
      {lo::kOPCRESTServer, nullptr, F::ServerUrl, u"https://127.0.0.1/", lo::kServerUrl, u"https://127.0.0.1/", false},
      {lo::kOPCUAServer, nullptr, F::ServerUrl, u" opc.tcp://127.0.0.1:1\t\r\n", lo::kServerUrl,
       u"opc.tcp://127.0.0.1:1", false},
      {lo::kOPCRESTServer, nullptr, F::ServerUrl, u"\u00A0https://127.0.0.1/ ", lo::kServerUrl, u"https://127.0.0.1/",
       false},
      {lo::kOPCRESTServer, nullptr, F::UserName, u"u", lo::kUserName, nullptr, false},
  };
  // A new server for each case means that an attribute found afterwards was written by that case.
  for (const Case& c : cases) {
    ConfigNode* server = Server(c.server);
    ConfigNode* e = Params(server);
    // An array element needs an array tag as its parent; the other tags go directly under the
    // server.
    if (c.tag)
      e = text::EqualsNoCase(c.tag, lo::kOPCDAArrayElem) ? server->AddElement(lo::kOPCDAArrayTag)->AddElement(c.tag)
                                                         : server->AddElement(c.tag);
    GridWriteResult r = WriteGridValue(e, c.field, c.text, &structure_);
    // Looks for the attribute and not for its text: null proves that nothing was written, not even
    // an empty value.
    const ConfigNode* a = e->FindChild(kFindAttributes, c.attribute);
    SCOPED_TRACE(text::Utf16ToUtf8(c.text));
    if (c.expected) {
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(std::u16string(a->GetValue()), c.expected);
    } else {
      EXPECT_EQ(a, nullptr);
    }
    EXPECT_EQ(r.reload, c.reload);
    // The table has no QiroID case; that field's edit is the one that asks for a lookup, and it
    // has its own test below.
    EXPECT_FALSE(r.objectLookup);
  }
}

// A number row takes a whole number in its range; anything else writes
// nothing and names the range.
TEST_F(ServerTagsGridTest, NumberRowsRefuseWhatIsNoNumberInTheirRange) {
  struct Case {
    const char16_t* tag;
    GridField field;
    const char16_t* text;
    const char16_t* attribute;
    const char16_t* expected;  // null: refused, the stored "7" stays
  };
  // QiroID takes 1 to 2147483647 and the two intervals 0 to 2147483647, so 0 is refused for the
  // one and stored for the other. -1 is what an unbound tag shows, yet it cannot be typed in. The
  // whole text has to be a number in the range: "12abc" and "1.5" are not cut to 12 and 1, and
  // 99999999999999 is not lowered to the upper limit.
  const Case cases[] = {
      {lo::kOPCDATag, F::QiroID, u"xyz", lo::kQiroID, nullptr},
      {lo::kOPCDATag, F::QiroID, u"0", lo::kQiroID, nullptr},
      {lo::kOPCDATag, F::QiroID, u"-1", lo::kQiroID, nullptr},
      {lo::kOPCDAArrayElem, F::QiroID, u"12abc", lo::kQiroID, nullptr},
      {lo::kOPCUATag, F::QiroID, u"2147483647", lo::kQiroID, u"2147483647"},
      {lo::kOPCDATag, F::RefreshRate, u"-5", lo::kRefreshRate, nullptr},
      {lo::kOPCDATag, F::RefreshRate, u"99999999999999", lo::kRefreshRate, nullptr},
      {lo::kOPCDATag, F::RefreshRate, u"мс", lo::kRefreshRate, nullptr},
      {lo::kOPCDATag, F::RefreshRate, u"", lo::kRefreshRate, nullptr},
      {lo::kOPCDATag, F::RefreshRate, u"0", lo::kRefreshRate, u"0"},
      {lo::kOPCDAArrayTag, F::RefreshRate, u"1.5", lo::kRefreshRate, nullptr},
      {lo::kOPCRESTTag, F::StatsWriteInterval, u"-1", lo::kStatsWriteInterval, nullptr},
      {lo::kOPCRESTTag, F::StatsWriteInterval, u"60000", lo::kStatsWriteInterval, u"60000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.text));
    ConfigNode* server = Server(lo::kOPCDAServer);
    ConfigNode* e = text::EqualsNoCase(c.tag, lo::kOPCDAArrayElem)
                        ? server->AddElement(lo::kOPCDAArrayTag)->AddElement(c.tag)
                        : server->AddElement(c.tag);
    // With a value already stored, the test can tell a refused text, which leaves the 7, from one
    // that clears the attribute or writes a default.
    e->SetAttribute(c.attribute, u"7");
    GridWriteResult r = WriteGridValue(e, c.field, c.text, &structure_);
    EXPECT_EQ(Attr(e, c.attribute), c.expected ? c.expected : u"7");
    EXPECT_EQ(r.refused.has_value(), c.expected == nullptr);
    // A refused number must not ask for the lookup, which would then run on the old number still
    // stored in the tag.
    EXPECT_FALSE(r.objectLookup && r.refused);
    if (r.refused) {
      EXPECT_EQ(r.refused->low, c.field == F::QiroID ? 1 : 0);
      EXPECT_EQ(r.refused->high, 2147483647);
    }
  }
  EXPECT_FALSE(GridNumberRange(F::ProgID));
}

TEST_F(ServerTagsGridTest, QiroIdWritesAndAsksForTheLookup) {
  ConfigNode* tag = Tag(lo::kOPCDAServer, lo::kOPCDATag);
  // The number has to be stored before the lookup runs, because LookupObjectBinding reads it from
  // the tag and does not take it as an argument.
  GridWriteResult r = WriteGridValue(tag, F::QiroID, u"42", &structure_);
  EXPECT_TRUE(r.objectLookup);
  EXPECT_EQ(Attr(tag, lo::kQiroID), u"42");
}

TEST_F(ServerTagsGridTest, QueryAndFieldsWriteOnlyWhatTheStructureNames) {
  ConfigNode* tag = Tag(lo::kOPCDAServer, lo::kOPCDATag);
  // Writing follows the same chain as showing: a query needs a BaseID that the structure knows,
  // and a field needs a query. A text that cannot be resolved leaves the attribute as it was,
  // absent or with its old value.
  WriteGridValue(tag, F::Query, u"Valves", &structure_);  // BaseID -1
  EXPECT_EQ(tag->FindChild(kFindAttributes, lo::kQueryIndex), nullptr);
  tag->SetAttribute(lo::kBaseID, u"7");
  WriteGridValue(tag, F::FieldName, u"Давление", &structure_);  // no query yet
  EXPECT_EQ(tag->FindChild(kFindAttributes, lo::kFieldName), nullptr);
  WriteGridValue(tag, F::Query, u"pumps", &structure_);
  EXPECT_EQ(Attr(tag, lo::kQueryIndex), u"2");
  WriteGridValue(tag, F::Query, u"Roads", &structure_);  // no such query: unchanged
  EXPECT_EQ(Attr(tag, lo::kQueryIndex), u"2");
  WriteGridValue(tag, F::Query, u"Valves", nullptr);  // no structure
  EXPECT_EQ(Attr(tag, lo::kQueryIndex), u"2");
  WriteGridValue(tag, F::Query, u"Valves", &structure_);
  EXPECT_EQ(Attr(tag, lo::kQueryIndex), u"0");
  // The cell holds captions but the attribute gets the stored name: "давление" finds the caption
  // "Давление" in query 0 and writes "Pressure".
  WriteGridValue(tag, F::FieldName, u"давление", &structure_);  // the caption, ignoring case
  WriteGridValue(tag, F::FieldNameDT, u"Время", &structure_);
  WriteGridValue(tag, F::FieldNameST, u"Расход", &structure_);  // a field of another query
  EXPECT_EQ(Attr(tag, lo::kFieldName), u"Pressure");
  EXPECT_EQ(Attr(tag, lo::kFieldNameDT), u"Time");
  EXPECT_EQ(tag->FindChild(kFindAttributes, lo::kFieldNameST), nullptr);
}

// Entering or leaving certificate mode forgets the user name and password:
// they mean a certificate and a key path there.
TEST_F(ServerTagsGridTest, UaAuthenticationSwitchForgetsTheCredentials) {
  ConfigNode* p = Params(Server(lo::kOPCUAServer));
  p->SetAttribute(lo::kAuthentication, u"1");
  p->SetAttribute(lo::kUserName, u"operator");
  p->SetAttribute(lo::kPassword, u"s3cret");
  // Without a certificate on either side of the switch, the user name and password keep their
  // meaning. They are therefore kept while authentication is off and are there again when it is
  // switched back on.
  EXPECT_TRUE(WriteGridValue(p, F::UaAuthentication, u"Нет", nullptr).reload);
  EXPECT_EQ(Attr(p, lo::kAuthentication), u"0");
  EXPECT_EQ(Attr(p, lo::kAuthenticationCert), u"0");
  EXPECT_EQ(Attr(p, lo::kPassword), u"s3cret");  // not a certificate switch: kept
  WriteGridValue(p, F::UaAuthentication, u"Пользователь/пароль", nullptr);
  EXPECT_EQ(Attr(p, lo::kUserName), u"operator");

  // The two switches are written as a pair, so a choice made in the grid cannot leave both at 1.
  WriteGridValue(p, F::UaAuthentication, u"Сертификат", nullptr);
  EXPECT_EQ(Attr(p, lo::kAuthentication), u"0");
  EXPECT_EQ(Attr(p, lo::kAuthenticationCert), u"1");
  EXPECT_EQ(Attr(p, lo::kUserName), u"");
  EXPECT_EQ(Attr(p, lo::kPassword), u"");
  std::vector<GridRowSpec> rows = GridRows(p);
  EXPECT_EQ(rows[2].kind, kGridCellPath);
  EXPECT_EQ(rows[3].kind, kGridCellPath);
  EXPECT_FALSE(rows[3].masked);

  // In certificate mode the Password attribute holds the path of the key, and its cell shows the
  // path unmasked. The switch back has to clear it, or the path would be taken for a password.
  WriteGridValue(p, F::Password, u"/pki/user.key", nullptr);
  EXPECT_EQ(Shown(p, F::Password), u"/pki/user.key");
  WriteGridValue(p, F::UaAuthentication, u"Пользователь/пароль", nullptr);
  EXPECT_EQ(Attr(p, lo::kPassword), u"");  // a key path never shows as a password
  // This list treats an unknown text as "Нет" and does not ignore it: Authentication, set to 1 by
  // the switch above, goes back to 0.
  WriteGridValue(p, F::UaAuthentication, u"что-то", nullptr);
  EXPECT_EQ(Attr(p, lo::kAuthentication), u"0");
  EXPECT_EQ(Attr(p, lo::kAuthenticationCert), u"0");
}

// ---- object lookup ------------------------------------------------------------------------------

class ObjectLookupTest : public ServerTagsGridTest {
 protected:
  void SetUp() override {
    // Comes first because the rest needs what it sets up: the started libraries that provide
    // gisRoot, and the document that Tag() adds to.
    ServerTagsGridTest::SetUp();
    std::string path = root_dir_.path() + "/lookup.qlf";
    gisstore::LayerFile::Create(path);
    {
      // The inner block ends the life of this object before the layer is opened from the same
      // path.
      gisstore::LayerFile file(path);
      // An object is stored with its number and type. The type is the key by which the lookup
      // finds the database in structure_.
      file.PutObject(11, "Valve", 0);
      file.PutObject(12, "Tree", 0);  // no database for its type
      file.PutObject(13, "Road", 0);  // a database without queries
    }
    IGisRoot* gis = TheAdminLibraries().gisRoot;
    ASSERT_NE(gis, nullptr);
    layer_ = gis->OpenLayer(text::Utf8ToUtf16(path));
    ASSERT_TRUE(layer_);
    tag_ = Tag(lo::kOPCDAServer, lo::kOPCDATag);
    // A name that no query has, so a test can see that the lookup leaves the field names alone.
    tag_->SetAttribute(lo::kFieldName, u"Old");
  }
  // Stores the number first, as an edit of the cell would, because the lookup takes it from the
  // tag.
  ObjectLookupResult LookUp(const char16_t* qiroId) {
    tag_->SetAttribute(lo::kQiroID, qiroId);
    return LookupObjectBinding(tag_, layer_.Get(), structure_);
  }

  // Declared before layer_ and therefore destroyed after it: the layer is released while the
  // directory of its file is still held.
  win32::testing::TempRoot root_dir_;
  com::ComPtr<ILayer> layer_;
  ConfigNode* tag_ = nullptr;
};

TEST_F(ObjectLookupTest, FoundObjectBindsItsDatabaseAndFirstQuery) {
  // Object 11 is a "Valve", which leads to database 7. Of its two queries the one with the lowest
  // index is taken, 0 "Valves", although Structure() enters query 2 first.
  ObjectLookupResult r = LookUp(u"11");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.database, u"Plant");
  EXPECT_TRUE(r.queryChosen);
  EXPECT_EQ(r.query, u"Valves");
  EXPECT_EQ(Attr(tag_, lo::kBaseID), u"7");
  EXPECT_EQ(Attr(tag_, lo::kQueryIndex), u"0");
  EXPECT_EQ(Attr(tag_, lo::kFieldName), u"Old");  // fields stay
}

TEST_F(ObjectLookupTest, DatabaseWithoutQueriesSetsOnlyTheBase) {
  // Object 13 is a "Road", and database 9 has no query to choose. The 5 set here shows that
  // QueryIndex is then left as it is, while BaseID is still written.
  tag_->SetAttribute(lo::kQueryIndex, u"5");
  ObjectLookupResult r = LookUp(u"13");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.database, u"Roads");
  EXPECT_FALSE(r.queryChosen);
  EXPECT_EQ(Attr(tag_, lo::kBaseID), u"9");
  EXPECT_EQ(Attr(tag_, lo::kQueryIndex), u"5");
}

TEST_F(ObjectLookupTest, NothingChangesWithoutObjectTypeEntryOrLayer) {
  // 12 is in the layer, but its type "Tree" has no entry in the structure; the other three are not
  // numbers of stored objects. Both attributes are checked, because a failed lookup must not leave
  // half a binding.
  for (const char16_t* id : {u"12", u"99", u"0", u"-1"}) {
    EXPECT_FALSE(LookUp(id).found) << text::Utf16ToUtf8(id);
    EXPECT_EQ(tag_->FindChild(kFindAttributes, lo::kBaseID), nullptr);
    EXPECT_EQ(tag_->FindChild(kFindAttributes, lo::kQueryIndex), nullptr);
  }
  tag_->SetAttribute(lo::kQiroID, u"11");
  // 11 is the object that is found in the first test, so the missing layer alone makes this lookup
  // fail.
  EXPECT_FALSE(LookupObjectBinding(tag_, nullptr, structure_).found);  // layer closed
  EXPECT_EQ(tag_->FindChild(kFindAttributes, lo::kBaseID), nullptr);
}

}  // namespace
}  // namespace qiro::admin
