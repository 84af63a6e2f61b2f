#pragma once
// Runs a client until a condition holds, bounded.

#include <chrono>

#include "opcua/Client.h"

namespace qiro::opcua::test {

// Runs the client until `done` or `maxMs` have passed; false at the bound.
template <class Pred>
bool iterateUntil(Client& client, Pred done, int maxMs = 15000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    client.runIterate(100);
  }
  return true;
}

}  // namespace qiro::opcua::test
