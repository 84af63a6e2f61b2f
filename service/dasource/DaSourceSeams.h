// Where the OPC DA source joins the service: its seams for connecting,
// polling and upkeep of OPC DA records, the bridge's debug log, the final
// disconnect and the unload.
#pragma once

namespace qiro::service {

struct ServiceSeams;
class DaBridge;

// The bridge of the process: "qiroopcda.dll" from the program folder.
DaBridge& ServiceDaBridge();

// Fills the OPC DA seams with the bridge of the process.
void InstallDaSourceSeams(ServiceSeams& seams);
// The same with another bridge, which must outlive the seams' records.
void InstallDaSourceSeams(ServiceSeams& seams, DaBridge& bridge);

}  // namespace qiro::service
