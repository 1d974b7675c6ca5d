/*
 * Relays TCP between loopback clients and a fixed host:port. start() binds an ephemeral loopback
 * port and spawns an accept thread. That thread opens one upstream connection per accepted client
 * and hands the pair to a relay thread of its own. Every relayed socket stays in m_open under
 * m_mutex until its relay thread ends, and cutAll() shuts down whatever is in that set. The
 * destructor sets m_stop, wakes accept and cuts every socket so that each thread can exit before
 * it joins them.
 */
#include "ConnectionRelay.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

using namespace Qt::StringLiterals;

namespace OrvoTest {

ConnectionRelay::~ConnectionRelay()
{
    // Set before the shutdowns so that accept4 and the relay loops, once woken, see it and return
    // instead of looping again.
    m_stop = true;
    if (m_listen >= 0)
        ::shutdown(m_listen, SHUT_RDWR);
    cutAll();
    if (m_acceptor.joinable())
        m_acceptor.join();
    // Nothing adds a thread any more.
    for (std::thread &t : m_threads) {
        if (t.joinable())
            t.join();
    }
    if (m_listen >= 0)
        ::close(m_listen);
}

bool ConnectionRelay::start(const QString &host, int port)
{
    m_host = host;
    m_serverPort = port;
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back into m_port.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(m_listen, 64) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        m_error = u"relay: "_s + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void ConnectionRelay::acceptLoop()
{
    while (!m_stop) {
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        // Failed accepts are retried unless m_stop is set, which is how the destructor's shutdown
        // of the listening socket ends this loop.
        if (client < 0) {
            if (m_stop)
                return;
            continue;
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        int server = -1;
        if (::getaddrinfo(m_host.toUtf8().constData(), QByteArray::number(m_serverPort).constData(), &hints, &found)
            == 0) {
            server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (server >= 0 && ::connect(server, found->ai_addr, found->ai_addrlen) != 0) {
                ::close(server);
                server = -1;
            }
            ::freeaddrinfo(found);
        }
        // When the upstream host cannot be resolved or reached, the client is closed at once, so
        // it sees its connection end rather than hang.
        if (server < 0) {
            ::close(client);
            continue;
        }
        // Both sockets are registered before their relay thread exists, so a cut arriving at any
        // later point reaches them.
        std::lock_guard lock(m_mutex);
        m_open.insert(client);
        m_open.insert(server);
        m_threads.emplace_back([this, client, server] { relay(client, server); });
    }
}

void ConnectionRelay::relay(int client, int server)
{
    char buffer[16384];
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    // The 200 ms poll timeout bounds how long a relay thread takes to notice m_stop.
    while (!m_stop) {
        if (::poll(fds, 2, 200) < 0)
            break;
        bool ended = false;
        for (int i = 0; i < 2 && !ended; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            // Bytes read from one side go to the other. A read of zero or an error ends the
            // connection in both directions, and so does a send that writes fewer bytes than were
            // read (say 60 of 100).
            ended = n <= 0 || ::send(fds[1 - i].fd, buffer, size_t(n), MSG_NOSIGNAL) != n;
        }
        if (ended)
            break;
    }
    {
        std::lock_guard lock(m_mutex);
        m_open.erase(client);
        m_open.erase(server);
    }
    ::close(client);
    ::close(server);
}

void ConnectionRelay::cutAll()
{
    std::lock_guard lock(m_mutex);
    // Both ends see the stream end; nothing of the server's reaches the client any more.
    for (int fd : m_open)
        ::shutdown(fd, SHUT_RDWR);
    // Each connection holds two sockets, so 6 open sockets count as 3 cuts.
    m_cuts += int(m_open.size() / 2);
}

void ConnectionRelay::cutAfter(int ms)
{
    std::lock_guard lock(m_mutex);
    // The timer thread goes into m_threads so that the destructor joins it.
    m_threads.emplace_back([this, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        cutAll();
    });
}

} // namespace OrvoTest
