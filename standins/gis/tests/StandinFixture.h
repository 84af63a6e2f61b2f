// Shared set-up of the contract tests of the GIS stand-ins: a private GIS
// home, the libraries loaded from the program folder, and a small site.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/gis/GisMap.h"
#include "platform/com/testing/LiveCountTest.h"
#include "platform/text/Text.h"
#include "standins/gis/GisTestHooks.h"
#include "standins/gis/store/DatabaseFile.h"
#include "standins/gis/store/LayerFile.h"
#include "standins/gis/store/Places.h"

namespace qiro::gistest {

namespace fs = std::filesystem;
using qiro::com::ComPtr;
using qiro::text::U;

// A stand-in library from the program folder; loaded once, never unloaded.
inline void* Library(const char* file) {
  auto path = fs::read_symlink("/proc/self/exe").parent_path() / file;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_TRUE(module) << dlerror();
  return module;
}
inline void* MapLibrary() {
  static void* module = Library("libqirolib.so");
  return module;
}
inline void* DatabaseLibrary() {
  static void* module = Library("libqb.so");
  return module;
}

template <class Fn>
Fn Export(void* module, const char* name) {
  auto fn = reinterpret_cast<Fn>(dlsym(module, name));
  EXPECT_TRUE(fn) << name;
  return fn;
}

template <class I>
ComPtr<I> Entry(void* module) {
  using EntryFn = int32_t (*)(void**, uint16_t);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(Export<EntryFn>(module, "DllGetApiEntry")(unknown.ReleaseAndGetVoidAddressOf(), 0), 0);
  return unknown.As<I>();
}

// The layer of the tests: database 1 "Plant" with table Objects(Sys key,
// Value, Label, Status) and query "Objects" keyed on Sys; records 7 and 8;
// object 7 of type "Valve" bound to database 1.
class StandinTest : public qiro::com::testing::LiveCountTest {
 protected:
  void SetUp() override {
    LiveCountTest::SetUp();
    home_ = fs::temp_directory_path() / ("qiro-gis-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / "servers/plant");
    fs::create_directories(home_ / "sources/Main");
    setenv("QIRO_GIS_HOME", home_.c_str(), 1);
    layerPath_ = MakeLayer(home_ / "site.qlayer");
    Export<QiroGisTest_ResetFn>(MapLibrary(), "QiroLibTest_Reset")();
    Export<QiroGisTest_ResetFn>(DatabaseLibrary(), "QbTest_Reset")();
    gisRoot_ = Entry<IGisRoot>(MapLibrary());
    databaseRoot_ = Entry<IDatabaseRoot>(DatabaseLibrary());
  }
  void TearDown() override {
    gisRoot_.Reset();
    databaseRoot_.Reset();
    fs::remove_all(home_);
    LiveCountTest::TearDown();
  }

  static std::string MakeLayer(const fs::path& path) {
    using namespace qiro::gisstore;
    LayerFile::Create(path.string());
    LayerFile layer(path.string());
    auto info = layer.AddDatabase("Plant");
    DatabaseFile db(layer.DatabaseFilePath(info), "");
    auto table = db.CreateTable(
        "", "Objects",
        {{"Sys", kFieldInt32, 0, true}, {"Value", kFieldDouble}, {"Label", kFieldText, 40}, {"Status", kFieldInt32}});
    auto q = db.AddQuery("Objects");
    db.SetQueryTable(q.id, table);
    db.AddQueryField(q.id, "Sys");
    db.AddQueryField(q.id, "Value", "Value caption");
    db.AddQueryField(q.id, "Label");
    db.AddQueryField(q.id, "Status");
    db.SetKeyField(q.id, "Sys");
    auto query = *db.FindQuery("Objects");
    db.AppendRecord(query, {"Sys", "Label"}, {int64_t{7}, std::string("seven")});
    db.AppendRecord(query, {"Sys", "Label"}, {int64_t{8}, std::string("eight")});
    layer.PutObjectType("Valve", info.id);
    layer.PutObject(7, "Valve", 2);
    return path.string();
  }

  // The stored row of record `sys` of the test layer's "Objects" query.
  std::vector<qiro::gisstore::Value> Row(int64_t sys) {
    using namespace qiro::gisstore;
    LayerFile layer(layerPath_);
    DatabaseFile db(layer.DatabaseFilePath(*layer.DatabaseById(1)), "");
    auto rows = db.ReadRows(*db.FindQuery("Objects"), Value{sys});
    return rows.rows.empty() ? std::vector<Value>{} : rows.rows[0];
  }

  void AddAccountLine(const std::string& line) { std::ofstream(home_ / "accounts", std::ios::app) << line << "\n"; }

  fs::path home_;
  std::string layerPath_;
  ComPtr<IGisRoot> gisRoot_;
  ComPtr<IDatabaseRoot> databaseRoot_;
};

}  // namespace qiro::gistest
