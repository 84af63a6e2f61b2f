/*
 * Passes TCP traffic between clients and a server on the loopback address from one background
 * thread, and can damage a server message on request. Client bytes go on as they arrive, while
 * server bytes are gathered into whole chunks first, so that a byte at a known place can be
 * changed. The connections belong to run() alone; stopping, arming and counting cross threads
 * through atomics. The constructor sets up the listening socket before it starts the thread, and
 * the destructor joins the thread before it closes that socket.
 */
#include "ByteFlipRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qiro::opcua::test {
namespace {

// A client of -1 marks a dropped connection, which stays in the list until the round ends.
struct Connection {
    int client = -1, server = -1;
    std::string fromServer;  // bytes of an unfinished chunk
};

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error; without it SIGPIPE would end the test process.
bool sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

ByteFlipRelay::ByteFlipRelay(int targetPort) : target_(targetPort) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port was left at 0, so the system picks a free one and getsockname() tells which. If a
    // step fails, port_ stays 0.
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listenFd_, 8) == 0 &&
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

ByteFlipRelay::~ByteFlipRelay() {
    // The thread sees the flag after its current round; an idle poll() returns within 50 ms.
    stop_ = true;
    thread_.join();
    close(listenFd_);
}

void ByteFlipRelay::run() {
    std::vector<Connection> connections;
    auto drop = [](Connection& c) {
        close(c.client);
        close(c.server);
        c.client = c.server = -1;
    };
    while (!stop_) {
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
        for (const auto& c : connections) {
            fds.push_back({c.client, POLLIN, 0});
            fds.push_back({c.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 50) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            Connection c;
            c.client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            c.server = c.client >= 0 ? connectTo(target_) : -1;
            if (c.server >= 0)
                connections.push_back(c);
            else if (c.client >= 0)
                close(c.client);
        }
        char buf[65536];
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            const short fromClient = fds[1 + 2 * i].revents, fromServer = fds[2 + 2 * i].revents;
            if (fromClient) {
                const ssize_t n = recv(c.client, buf, sizeof buf, 0);
                if (n <= 0 || !sendAll(c.server, buf, static_cast<size_t>(n))) drop(c);
            }
            // The client side may have been dropped just above, and its server socket is closed
            // then.
            if (c.client >= 0 && fromServer) {
                const ssize_t n = recv(c.server, buf, sizeof buf, 0);
                if (n <= 0) {
                    drop(c);
                    continue;
                }
                c.fromServer.append(buf, static_cast<size_t>(n));
                // Forward whole chunks, changing one when armed.
                while (c.fromServer.size() >= 8) {
                    const auto* h = reinterpret_cast<const uint8_t*>(c.fromServer.data());
                    // The chunk size is little-endian in bytes 4 to 7 and counts the header. The
                    // top byte is widened before the shift, since a value of 0x80 or more would
                    // run into the sign bit of an int.
                    const uint32_t size = h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24;
                    // A size below the header must not go on: a size of 0 would take nothing off
                    // the buffer and loop for ever.
                    if (size < 8 || c.fromServer.size() < size) break;
                    std::string chunk = c.fromServer.substr(0, size);
                    c.fromServer.erase(0, size);
                    // The type is tested first, so other chunks do not use up the arming;
                    // exchange() clears it, which gives one flip per arming.
                    if (chunk.compare(0, 3, "MSG") == 0 && armed_.exchange(false)) {
                        // Flipping a bit keeps the length, so the size field still fits.
                        chunk[chunk.size() - 5] = static_cast<char>(chunk[chunk.size() - 5] ^ 0x01);
                        ++flipped_;
                    }
                    if (!sendAll(c.client, chunk.data(), chunk.size())) {
                        drop(c);
                        break;
                    }
                }
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.client < 0; });
    }
    for (auto& c : connections) drop(c);
}

}  // namespace qiro::opcua::test
