#include "service/writer/WriterParts.h"

#include <memory>

#include "service/ModelSeams.h"
#include "service/ServiceObject.h"
#include "service/writer/WritePass.h"

namespace qiro::service {
namespace {

// What the passes of a run share: the database library and the failing
// bindings, across the passes.
struct WriterRun {
  GisDatabaseLibrary databaseLibrary{DatabaseLibraryLoader()};
  RepeatedFailures failures;
};

}  // namespace

void InstallWriterSeams(ServiceSeams& seams, std::shared_ptr<GisMapLibrary> mapLibrary) {
  auto run = std::make_shared<WriterRun>();
  seams.writePendingValues = [mapLibrary, run](ServiceObject& service) {
    WriteContext context{service.model.layers, *mapLibrary, run->databaseLibrary, service.model.tags,
                         ServiceLog(service)};
    context.failures = &run->failures;
    WritePendingValues(context);
  };
  seams.endWriteFolds = [run](ServiceObject& service) { run->failures.EndAll(ServiceLog(service)); };
  // The run ends: its TagIDs are given anew by the next one.
  seams.releaseDatabaseRoot = [run] {
    run->databaseLibrary.Release();
    run->failures.Clear();
  };
}

}  // namespace qiro::service
