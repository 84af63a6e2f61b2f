// A small site for the frame's tests: a layer file of the GIS stand-in with
// its OPC configuration and one database shared by the layer and two object
// types.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/text/Text.h"
#include "platform/win32/Modules.h"
#include "standins/gis/store/DatabaseFile.h"
#include "standins/gis/store/LayerFile.h"

namespace qiro::admin::testing {

// Two servers: an OPC DA one with tags in browse folders and an array, an
// OPC UA one with a tag named in Cyrillic.
inline const char kSiteOpc[] =
    "<QiroOPC>\n"
    "<OPCDAServer>\n<ConnectionParams>\nProgID: Sim.1\n</ConnectionParams>\n"
    "<OPCDATag>\nName: T1\nbrowseFolder: A\\B\n</OPCDATag>\n"
    "<OPCDATag>\nName: T2\nbrowseFolder: a\\\\B\n</OPCDATag>\n"
    "<OPCDAArrayTag>\nName: Arr\n<OPCDAArrayElem>\nElemIndex: 0\n</OPCDAArrayElem>\n"
    "<OPCDAArrayElem>\nElemIndex: 1\n</OPCDAArrayElem>\n<OPCDAArrayElem>\nElemIndex: -3\n</OPCDAArrayElem>\n"
    "</OPCDAArrayTag>\n"
    "</OPCDAServer>\n"
    "<OPCUAServer>\n<ConnectionParams>\nServerUrl: opc.tcp://127.0.0.1:4840\n</ConnectionParams>\n"
    "<OPCUATag>\ndisplayName: Давление\n</OPCUATag>\n"
    "</OPCUAServer>\n"
    "</QiroOPC>\n";

// A tag with editable cells on an OPC UA and on a REST server, none in a
// browse folder.
inline const char kSiteTagsOpc[] =
    "<QiroOPC>\n"
    "<OPCUAServer>\n<ConnectionParams>\nServerUrl: opc.tcp://127.0.0.1:4840\n</ConnectionParams>\n"
    "<OPCUATag>\nTagId: 1\ndisplayName: Давление\nRefreshRate: 500\n</OPCUATag>\n"
    "</OPCUAServer>\n"
    "<OPCRESTServer>\n<ConnectionParams>\nServerUrl: https://127.0.0.1:8443/\n</ConnectionParams>\n"
    "<OPCRESTTag>\nTagId: 2\nName: T\nRefreshRate: 600\n</OPCRESTTag>\n"
    "</OPCRESTServer>\n"
    "</QiroOPC>\n";

// Makes `folder` (created) the program's folder, with links to the built
// GIS stand-in libraries and the other `names` of the build's program folder.
inline void UseProgramFolder(const std::filesystem::path& folder,
                             std::initializer_list<const char*> names = {"libqiroui.so", "libqirolib.so", "libqb.so"}) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path built = text::Utf16ToUtf8(win32::GetProgramFolder());
  for (const char* name : names) std::filesystem::create_symlink(built / name, folder / name);
  win32::test::SetProgramPath(text::Utf8ToUtf16((folder / "QiroOPCAdmin").string()));
}

// Creates the layer at `path` with `opc` as its "_qv.opc"; its path.
inline std::u16string MakeSiteLayer(const std::string& path, const std::string& opc) {
  gisstore::LayerFile::Create(path);
  gisstore::LayerFile layer(path);
  layer.WriteItem("_qv.opc", "\xEF\xBB\xBF" + opc);
  gisstore::LayerDatabaseInfo db = layer.AddDatabase("Plant");
  {
    gisstore::DatabaseFile file(layer.DatabaseFilePath(db), "");
    auto table = file.CreateTable("", "Valves",
                                  {{"Sys", gisstore::kFieldInt32, 0, true},
                                   {"Pressure", gisstore::kFieldText, 40},
                                   {"State", gisstore::kFieldText, 40}});
    gisstore::QueryInfo q = file.AddQuery("Valves");
    file.SetQueryTable(q.id, table);
    file.AddQueryField(q.id, "Pressure", "Давление");
    file.AddQueryField(q.id, "State", "Состояние");
  }
  layer.SetOwnDatabaseId(db.id);
  layer.PutObjectType("Valve", db.id);
  layer.PutObjectType("Pump", db.id);
  layer.PutObjectType("Sign", 0);
  return text::Utf8ToUtf16(path);
}

}  // namespace qiro::admin::testing
