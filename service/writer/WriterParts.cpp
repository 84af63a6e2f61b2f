#include "service/writer/WriterParts.h"

#include "service/ModelSeams.h"
#include "service/ServiceObject.h"
#include "service/writer/WritePass.h"

namespace qiro::service {

void InstallWriterSeams(ServiceSeams& seams) {
  seams.writePendingValues = [](ServiceObject& service) {
    WriteContext context{service.layers, ServiceMapLibrary(), ServiceDatabaseLibrary(), TagTables(),
                         ServiceLog(service)};
    WritePendingValues(context);
  };
  seams.releaseDatabaseRoot = [] { ServiceDatabaseLibrary().Release(); };
}

}  // namespace qiro::service
