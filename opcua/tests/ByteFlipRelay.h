#pragma once
// A TCP relay on 127.0.0.1 that forwards opc.tcp connections to a server and,
// when armed, flips one byte of the next message chunk the server sends.

#include <atomic>
#include <thread>

namespace qiro::opcua::test {

class ByteFlipRelay {
public:
    explicit ByteFlipRelay(int targetPort);
    ~ByteFlipRelay();
    ByteFlipRelay(const ByteFlipRelay&) = delete;
    ByteFlipRelay& operator=(const ByteFlipRelay&) = delete;

    int port() const { return port_; }
    // The next MSG chunk from the server gets one byte of its signed part changed.
    void flipNextServerMessage() { armed_ = true; }
    int flipped() const { return flipped_; }

private:
    void run();

    int target_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> armed_{false};
    std::atomic<int> flipped_{0};
    std::thread thread_;
};

}  // namespace qiro::opcua::test
