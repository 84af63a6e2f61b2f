// QiroOPCService: installs, controls and runs the data-collection service.
#include "service/ServiceApp.h"

namespace {
qiro::service::CQiroOPCServApp theApp;
}

int main(int argc, char** argv) { return theApp.Run(argc, argv); }
