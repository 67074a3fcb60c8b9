/*
 * Wraps the sockets of the debug server. Listener::listen() must succeed before accept() can yield
 * an open Connection, which then owns its descriptor until it is closed, moved from or destroyed.
 * Waiting is done with poll ahead of accept and recv, so the caller's timeout governs both. A lost
 * peer closes the Connection from inside send() or receive(), and -1 as descriptor marks the
 * closed state throughout.
 */
#include "arm/gdb/listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kx::gdb {
namespace {

bool wait_readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeout_ms);
        // Also true for a hang-up or socket error, which the caller's next recv or accept then
        // reports. A signal starts the wait again with the full timeout.
        if (r >= 0)
            return r > 0;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

Connection::~Connection() { close(); }

Connection& Connection::operator=(Connection&& o) noexcept {
    // Without this test, assigning a connection to itself would close its own descriptor.
    if (this != &o) {
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void Connection::close() {
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a second close() harmless; the number may by then belong to another open file.
    fd_ = -1;
}

bool Connection::send(const std::string& s) {
    size_t done = 0;
    while (fd_ >= 0 && done < s.size()) {
        // The kernel may take only part, hence the loop. MSG_NOSIGNAL turns a write to a vanished
        // peer into an error instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close();
            return false;
        }
        done += size_t(n);
    }
    return fd_ >= 0;
}

// n must be above 0: recv returns 0 for an empty buffer, which would be taken for the peer
// closing.
long Connection::receive(uint8_t* buf, size_t n, int timeout_ms) {
    if (fd_ < 0)
        return -1;
    if (!wait_readable(fd_, timeout_ms))
        return 0;
    for (;;) {
        ssize_t r = ::recv(fd_, buf, n, 0);
        if (r > 0)
            return long(r);
        if (r < 0 && errno == EINTR)
            continue;
        // Readiness can prove false by the time of the read; that counts as nothing received, not
        // as a lost peer.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        close();  // 0: the peer closed; an error: it is gone as well
        return -1;
    }
}

Listener::~Listener() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool Listener::listen(uint16_t port, std::string* error) {
    auto fail = [&](const std::string& what) {
        // The message is built before the descriptor is closed, since close may overwrite errno.
        if (error)
            *error = "127.0.0.1:" + std::to_string(port) + ": " + what + ": " + strerror(errno);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return false;
    };
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return fail("cannot create a socket");
    int one = 1;
    // Lets a restarted server bind the port while old connections on it are still in TIME_WAIT.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return fail("cannot listen there");
    if (::listen(fd_, 4) != 0)
        return fail("cannot listen");
    socklen_t len = sizeof a;
    // With port 0 the system chose the number, so it is read back for port().
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return fail("cannot read the port");
    port_ = ntohs(a.sin_port);
    return true;
}

Connection Listener::accept(int timeout_ms) {
    if (fd_ < 0 || !wait_readable(fd_, timeout_ms))
        return Connection();
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
        return Connection();
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // packets are small and answered one by one
    return Connection(c);
}

}  // namespace kx::gdb
