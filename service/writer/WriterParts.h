// Where the writer joins the service's main loop.
#pragma once

namespace qiro::service {

struct ServiceSeams;

// Fills the seams of the write pass and of the release of the database
// library's entry object.
void InstallWriterSeams(ServiceSeams& seams);

}  // namespace qiro::service
