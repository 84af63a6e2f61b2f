// Administrator dialogs against a node-opcua test server on 127.0.0.1,
// started once per suite: the user-interface library loaded and message
// boxes recorded instead of shown. `Suite` gives each suite its own server.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SuiteTestServer.h"
#include "admin/gisui/AdminLibraries.h"
#include "admin/res/AdminResources.h"
#include "admin/servers/ServerResources.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/mfc/Modal.h"
#include "platform/win32/MessageBox.h"
#include "platform/text/Text.h"

namespace qiro::admin::testing {

template <class Suite>
class UaServerFixture : public opcua::test::SuiteTestServer<Suite> {
 protected:
  void SetUp() override {
    RegisterAdminResources();
    RegisterServerDialogResources();
    previous_ = mfc::SetMessageBoxHandler([this](const mfc::MessageBoxRequest& box) {
      boxes.push_back(box.text);
      return win32::IDOK;
    });
    win32::HMODULE module = LoadModuleLibrary(gis::kUiLibraryFile);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(CheckLibraryApi(gis::kUiLibraryFile, module, ui_.ReleaseAndGetVoidAddressOf(), gis::kUiLibraryLevel));
    TheAdminLibraries().uiRoot = ui_.Get();
  }
  void TearDown() override {
    TheAdminLibraries().uiRoot = nullptr;
    ui_.Reset();
    mfc::SetMessageBoxHandler(previous_);
  }
  static std::u16string Url() { return text::Utf8ToUtf16(opcua::test::SuiteTestServer<Suite>::server_->url()); }

  std::vector<std::u16string> boxes;
  mfc::MessageBoxHandler previous_;
  com::ComPtr<IUiRoot> ui_;
};

}  // namespace qiro::admin::testing
