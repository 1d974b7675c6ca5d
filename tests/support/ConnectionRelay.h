// ConnectionRelay: a TCP relay on loopback between the station's connections and the test
// PostgreSQL server, which can cut every connection that passes through it while the server
// stays up, as a broken network or a dropping router does. The client then sees its
// connection end with no word from the server (libpq's own message, in the language of the
// desktop, and no SQLSTATE).
//
//   OrvoTest::ConnectionRelay relay;
//   QVERIFY2(relay.start(host, port), qPrintable(relay.error()));
//   ... connect to 127.0.0.1:relay.port() ...
//   relay.cutAfter(200);   // cuts whatever is open 200 ms from now, from its own thread
//
// New connections are let through again at once after a cut. The relay runs on threads of its
// own (one accepting, one per connection), so the test's thread may block in a statement.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace OrvoTest {

class ConnectionRelay
{
public:
    ConnectionRelay() = default;
    ~ConnectionRelay();
    ConnectionRelay(const ConnectionRelay &) = delete;
    ConnectionRelay &operator=(const ConnectionRelay &) = delete;

    // Listens on a free loopback port and relays to host:port. False with error().
    bool start(const QString &host, int port);
    int port() const { return m_port; }
    QString error() const { return m_error; }

    // Cuts every connection open now (both sides), without a word to either end.
    void cutAll();
    // Cuts every connection open in ms milliseconds, from a thread of its own.
    void cutAfter(int ms);
    // How many connections it has cut so far.
    int cuts() const { return m_cuts; }

private:
    void acceptLoop();
    void relay(int client, int server);

    int m_listen = -1;
    int m_port = 0;
    QString m_host;
    int m_serverPort = 0;
    QString m_error;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_cuts{0};
    std::mutex m_mutex;
    std::set<int> m_open;   // client and server sockets of the connections open now
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace OrvoTest
