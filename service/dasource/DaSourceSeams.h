// Where the OPC DA source joins the service: its seams for connecting,
// polling and upkeep of OPC DA records, the bridge's debug log, the final
// disconnect and the unload.
#pragma once

#include <memory>

namespace qiro::service {

struct ServiceSeams;
class DaBridge;

// Fills the OPC DA seams with `bridge`, which the seams keep: the records'
// sessions disconnect through it when they go, so it outlives them.
void InstallDaSourceSeams(ServiceSeams& seams, std::shared_ptr<DaBridge> bridge);
// The same with "qiroopcda.dll" from the program folder.
void InstallDaSourceSeams(ServiceSeams& seams);
// The same with a bridge of the caller's, which must outlive the records.
void InstallDaSourceSeams(ServiceSeams& seams, DaBridge& bridge);

}  // namespace qiro::service
