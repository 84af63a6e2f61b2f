// The qiro-layer tool sets up a demo site that the storage then reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The tool's standard output, with its standard error unless `errors` names
// another place for it.
Run Tool(const std::string& args, const std::string& errors = "2>&1") {
  std::string tool = (fs::read_symlink("/proc/self/exe").parent_path() / "qiro-layer").string();
  std::string command = "'" + tool + "' " + args + " " + errors;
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
  const std::string rows = (dir_ / "rows.txt").string();
  { std::ofstream(rows) << "5\tTank\n6\tnull\n"; }
  ASSERT_EQ(Tool("add-records '" + layer + "' 1 Objects Sys Name < '" + rows + "'").status, 0);
  EXPECT_NE(Tool("dump '" + layer + "' 1 Objects 5").out.find("5\tTank\tNULL"), std::string::npos);
  EXPECT_NE(Tool("dump '" + layer + "' 1 Objects 6").out.find("6\tNULL\tNULL"), std::string::npos);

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

TEST_F(ToolTest, HelpListsTheCommandsOnStandardOutput) {
  auto help = Tool("--help", "2>/dev/null");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: qiro-layer COMMAND ARGS"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  add-history-table LAYER DB-ID"), std::string::npos) << help.out;

  auto none = Tool("", "2>/dev/null");
  EXPECT_EQ(WEXITSTATUS(none.status), 2);
  EXPECT_EQ(none.out, "") << "the usage of a mistake goes to standard error";
  EXPECT_NE(Tool("").out.find("usage: qiro-layer"), std::string::npos);
}

// Layers hold their servers' (only scrambled) passwords: what the tool
// creates is owner-only.
TEST_F(ToolTest, CreatedFilesAreOwnerOnly) {
  auto modeOf = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  ASSERT_EQ(Tool("demo '" + (dir_ / "site").string() + "'").status, 0);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "site")) {
    EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 3u) << "the layer and its two databases";
  EXPECT_EQ(modeOf(dir_ / "site"), 0700u);

  const std::string layer = (dir_ / "x.qlayer").string();
  ASSERT_EQ(Tool("create '" + layer + "'").status, 0);
  ASSERT_EQ(Tool("add-database '" + layer + "' Db").status, 0);
  EXPECT_EQ(modeOf(layer), 0600u);

  ASSERT_EQ(::system(("echo pw | '" + (fs::read_symlink("/proc/self/exe").parent_path() / "qiro-layer").string() +
                      "' add-account op >/dev/null 2>&1")
                         .c_str()),
            0);
  EXPECT_EQ(modeOf(dir_ / "home/accounts"), 0600u);
}
