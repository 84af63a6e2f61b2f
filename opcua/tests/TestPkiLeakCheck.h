#pragma once
// A test environment that fails the run when a test PKI of this process
// (certificates and private keys) is still on disk at its end. It looks only
// at this process's own folders, so programs running side by side do not
// disturb it. Register it before any environment that owns a TestPki: the
// last one registered is torn down first.

#include <gtest/gtest.h>

#include "TestPki.h"

namespace qiro::opcua::test {

class TestPkiLeakCheck : public ::testing::Environment {
 public:
  void TearDown() override {
    for (const std::string& folder : TestPki::leftOver()) ADD_FAILURE() << "test PKI left behind: " << folder;
  }
};

}  // namespace qiro::opcua::test
