#include "service/writer/WriterParts.h"

#include "service/ModelSeams.h"
#include "service/ServiceObject.h"
#include "service/writer/WritePass.h"

namespace qiro::service {
namespace {

// The failing bindings of the run, across its passes.
RepeatedFailures& RunFailures() {
  static RepeatedFailures failures;
  return failures;
}

}  // namespace

void InstallWriterSeams(ServiceSeams& seams) {
  seams.writePendingValues = [](ServiceObject& service) {
    WriteContext context{service.model.layers, ServiceMapLibrary(), ServiceDatabaseLibrary(), service.model.tags,
                         ServiceLog(service)};
    context.failures = &RunFailures();
    WritePendingValues(context);
  };
  // The run ends: its TagIDs are given anew by the next one.
  seams.releaseDatabaseRoot = [] {
    ServiceDatabaseLibrary().Release();
    RunFailures().Clear();
  };
}

}  // namespace qiro::service
