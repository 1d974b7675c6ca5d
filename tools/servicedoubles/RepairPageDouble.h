// Local double of the fault-report web page over real HTTP on 127.0.0.1.
//
// GET on the page path answers an HTML page whose title holds "报修", "登记" or neither
// (setTitle); every other path answers 404. close() stops listening, so the next
// connection is refused (the page server down). Every request line is recorded exactly as
// it arrived (favicon requests of the browser included).
//
// Use it from the test's thread; it serves on a thread of its own.
#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

namespace ServiceDoubles {

class RepairPageDouble
{
public:
    enum class Title { Repair, Register, Neither };

    static constexpr char kPagePath[] = "/repair/index.html";

    RepairPageDouble();
    ~RepairPageDouble();

    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.port(); }
    void close() { m_server.close(); }
    // The page's address, as stored (Base64) in RepairConfig/RepairConfig.ini.
    QString url() const;

    void setTitle(Title title);
    // The title text of a kind ("Tamsor软件报修", "故障登记", "服务暂停").
    static QString titleText(Title title);

    // Request lines in arrival order ("GET /repair/index.html?id=... HTTP/1.1").
    QList<QByteArray> requestLines() const;
    // Only those for the page path.
    QList<QByteArray> pageRequestLines() const;

private:
    HttpAnswer handle(const HttpRequest &request);

    mutable QMutex m_mutex;
    Title m_title = Title::Repair;
    QList<QByteArray> m_lines;
    LoopbackHttpServer m_server;
};

} // namespace ServiceDoubles
