#pragma once
// A node-opcua test server on 127.0.0.1 for a whole test suite: started by
// the suite's SetUpTestSuite (by default with no extra arguments) and
// stopped after its last test. `Suite` gives each fixture a server of its own.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TestServer.h"

namespace qiro::opcua::test {

template <class Suite>
class SuiteTestServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartServer(); }
  static void StartServer(std::vector<std::string> args = {}) {
    server_ = new TestServer(std::move(args));
    ASSERT_TRUE(server_->start()) << server_->error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static inline TestServer* server_ = nullptr;
};

}  // namespace qiro::opcua::test
