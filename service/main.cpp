// QiroOPCService: installs, controls and runs the data-collection service.
#include "service/ModelSeams.h"
#include "service/ServiceApp.h"
#include "service/ServiceSeams.h"
#include "service/dasource/DaSourceSeams.h"
#include "service/httpserv/OpenFiles.h"
#include "service/httpserv/ServiceHookup.h"
#include "service/sources/ServerPasses.h"
#include "service/writer/WriterParts.h"

namespace {

void InstallServiceParts(qiro::service::ServiceSeams& seams) {
  qiro::service::InstallModelSeams(seams);
  qiro::service::InstallSourceSeams(seams);
  qiro::service::httpserv::InstallCommandServer(seams);
  qiro::service::InstallDaSourceSeams(seams);
  qiro::service::InstallWriterSeams(seams);
}

qiro::service::CQiroOPCServApp theApp(&InstallServiceParts);

}  // namespace

int main(int argc, char** argv) {
  // Room for the OPC clients, the layer databases and the command server's
  // connections together.
  qiro::service::httpserv::RaiseOpenFileLimit();
  return theApp.Run(argc, argv);
}
