// Where the writer joins the service's main loop.
#pragma once

#include <memory>

namespace qiro::service {

struct ServiceSeams;
class GisMapLibrary;

// Fills the seams of the write pass and of the release of the database
// library's entry object. The pass reaches the layers' databases through
// `mapLibrary` and the database library, which the seams keep with the
// failing bindings of the run.
void InstallWriterSeams(ServiceSeams& seams, std::shared_ptr<GisMapLibrary> mapLibrary);

}  // namespace qiro::service
