// QiroOPCService: installs, controls and runs the data-collection service.
#include <memory>

#include "service/ModelSeams.h"
#include "service/ServiceApp.h"
#include "service/ServiceObject.h"
#include "service/ServiceSeams.h"
#include "service/dasource/DaSourceSeams.h"
#include "service/httpserv/OpenFiles.h"
#include "service/httpserv/ServiceHookup.h"
#include "service/sources/ServerPasses.h"
#include "service/writer/WriterParts.h"

namespace {

// Each part goes into the seams with what it uses; the seams keep it, so the
// service object owns every part through them.
void InstallServiceParts(qiro::service::ServiceSeams& seams) {
  using namespace qiro::service;
  // One map library: the layers open through it, the write pass finds their
  // databases through it.
  auto mapLibrary = std::make_shared<GisMapLibrary>(MapLibraryLoader());
  InstallModelSeams(seams, mapLibrary);
  InstallSourceSeams(seams);
  httpserv::InstallCommandServer(seams);
  InstallDaSourceSeams(seams);
  InstallWriterSeams(seams, mapLibrary);
}

qiro::service::CQiroOPCServApp theApp(qiro::service::g_service, &InstallServiceParts);

}  // namespace

int main(int argc, char** argv) {
  // Room for the OPC clients, the layer databases and the command server's
  // connections together.
  qiro::service::httpserv::RaiseOpenFileLimit();
  return theApp.Run(argc, argv);
}
