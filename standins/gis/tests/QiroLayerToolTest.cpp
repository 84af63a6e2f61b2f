// The qiro-layer tool sets up a demo site that the storage then reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "standins/gis/store/DatabaseFile.h"
#include "standins/gis/store/LayerFile.h"

using namespace qiro::gisstore;
namespace fs = std::filesystem;

namespace {

struct Run {
  int status;
  std::string out;
};

Run Tool(const std::string& args) {
  std::string tool = (fs::read_symlink("/proc/self/exe").parent_path() / "qiro-layer").string();
  std::string command = "'" + tool + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  Run run{-1, {}};
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) run.out.append(buffer.data(), n);
  run.status = pclose(pipe);
  return run;
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qiro-layer-tool-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    setenv("QIRO_GIS_HOME", (dir_ / "home").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST_F(ToolTest, DemoSiteHoldsObjectsHistoryAndItems) {
  auto demo = Tool("demo '" + (dir_ / "site").string() + "'");
  ASSERT_EQ(demo.status, 0) << demo.out;
  std::string layer = (dir_ / "site/demo.qlayer").string();
  ASSERT_TRUE(fs::exists(layer));

  ASSERT_EQ(Tool("add-record '" + layer + "' 1 Objects Sys=4 Name=Pump").status, 0);
  auto dump = Tool("dump '" + layer + "' 1 Objects 4");
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.out.find("4\tPump\tNULL"), std::string::npos) << dump.out;

  auto list = Tool("list '" + layer + "'");
  EXPECT_NE(list.out.find("query \"HistoryQuery\" table HistoryData key Id"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Value \"Value of the tag\""), std::string::npos) << list.out;

  std::string item = (dir_ / "item.opc").string();
  { std::ofstream(item) << "QiroOPC\n"; }
  ASSERT_EQ(Tool("put-item '" + layer + "' _qv.opc '" + item + "'").status, 0);
  LayerFile file(layer);
  EXPECT_EQ(file.ReadItem("_qv.opc"), "QiroOPC\n");
  EXPECT_EQ(file.ObjectById(2)->typeKey, "Valve");
  EXPECT_EQ(file.OwnDatabaseId(), 1);
}

TEST_F(ToolTest, RefusesBadInputWithAnError) {
  std::string layer = (dir_ / "x.qlayer").string();
  fs::create_directories(dir_);
  ASSERT_EQ(Tool("create '" + layer + "'").status, 0);
  EXPECT_NE(Tool("create '" + layer + "'").status, 0);
  EXPECT_NE(Tool("add-table '" + layer + "' 9 T a:int").status, 0);
  ASSERT_EQ(Tool("add-database '" + layer + "' Db").out, "1\n");
  auto hostile = Tool("add-table '" + layer + "' 1 T 'a\"; DROP TABLE x;--:int'");
  EXPECT_NE(hostile.status, 0);
  EXPECT_NE(hostile.out.find("not acceptable"), std::string::npos) << hostile.out;
  EXPECT_NE(Tool("frobnicate").status, 0);
}
