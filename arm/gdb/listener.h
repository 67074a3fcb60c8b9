// The server's sockets: one TCP listener on the loopback address only (a
// debugger can read and write all of the camera's memory, so nothing from
// another machine may reach it), and the connections it accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::gdb {

class Connection {
public:
    Connection() = default;
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection();
    Connection(Connection&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Connection& operator=(Connection&& o) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Sends all of s; false (and the connection closed) when the peer has gone.
    bool send(const std::string& s);
    // Reads what is there within timeout_ms (-1: wait): bytes read, 0 when
    // nothing came, -1 when the peer has gone (the connection is then closed).
    long receive(uint8_t* buf, size_t n, int timeout_ms);
    void close();

private:
    int fd_ = -1;
};

class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Listens on 127.0.0.1:port (0: a free port the system picks).
    bool listen(uint16_t port, std::string* error);
    uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    // A connection waiting within timeout_ms (-1: wait), else a closed one.
    Connection accept(int timeout_ms);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace kx::gdb
