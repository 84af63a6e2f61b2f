// Puts the command server into the service's main loop: the start and stop
// seams run it from the service's settings, log and program version.
#pragma once

namespace qiro::service {
struct ServiceSeams;
}

namespace qiro::service::httpserv {

void InstallCommandServer(ServiceSeams& seams);

}  // namespace qiro::service::httpserv
