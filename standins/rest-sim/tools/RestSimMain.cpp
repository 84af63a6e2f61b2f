// qiro-rest-sim FOLDER: makes a test CA and server certificate in FOLDER,
// serves the sample data on 127.0.0.1 and prints the port and the CA file.
// Runs until standard input closes or a SIGINT/SIGTERM arrives.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "standins/rest-sim/RestSim.h"
#include "standins/rest-sim/TestPki.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qiro-rest-sim FOLDER\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's threads start
  try {
    auto pki = qiro::restsim::MakeTestPki(argv[1]);
    qiro::restsim::RestSim sim(pki.serverCert, pki.serverKey);
    sim.Start();
    std::printf("port %d\nca %s\n", sim.port(), pki.caCert.c_str());
    std::fflush(stdout);
    for (;;) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      timespec tick{0, 200 * 1000 * 1000};
      siginfo_t info;
      if (sigtimedwait(&signals, &info, &tick) > 0) break;
      if (poll(&in, 1, 0) > 0) {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
      }
    }
    sim.Stop();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qiro-rest-sim: %s\n", e.what());
    return 1;
  }
}
