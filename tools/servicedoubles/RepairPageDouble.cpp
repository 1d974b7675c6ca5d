/*
 * Serves the fault-report page double. Each request is handled on the loopback server's thread:
 * the request line is logged under the mutex together with a snapshot of the chosen title, then
 * the request is answered with an HTML page for GET on kPagePath or with a 404. The test thread
 * sets the title and reads the log through the same mutex, so m_title and m_lines are the only
 * state the two threads share.
 */
#include "RepairPageDouble.h"

using namespace Qt::StringLiterals;

namespace ServiceDoubles {

// m_server is declared after m_mutex, m_title and m_lines, so they exist before the server can
// call handle() through the captured this.
RepairPageDouble::RepairPageDouble()
    : m_server([this](const HttpRequest &request) { return handle(request); })
{
}

// Stops serving while the mutex and the log the handler uses still exist.
RepairPageDouble::~RepairPageDouble() { m_server.close(); }

bool RepairPageDouble::listen(quint16 port) { return m_server.listen(port); }

QString RepairPageDouble::url() const
{
    return u"http://127.0.0.1:%1"_s.arg(m_server.port()) + QString::fromLatin1(kPagePath);
}

void RepairPageDouble::setTitle(Title title)
{
    QMutexLocker lock(&m_mutex);
    m_title = title;
}

QString RepairPageDouble::titleText(Title title)
{
    switch (title) {
    case Title::Repair:
        return u"Tamsor软件报修"_s;
    case Title::Register:
        return u"故障登记"_s;
    case Title::Neither:
        break;
    }
    // Neither breaks out of the switch to this text, which also covers any value outside the enum.
    return u"服务暂停"_s;
}

QList<QByteArray> RepairPageDouble::requestLines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QList<QByteArray> RepairPageDouble::pageRequestLines() const
{
    const QByteArray prefix = QByteArray("GET ") + kPagePath;
    QList<QByteArray> out;
    for (const QByteArray &line : requestLines()) {
        // rest is the one byte after the prefix: "?" starts a query and " " precedes the HTTP
        // version, so "GET /repair/index.html.bak …" is left out.
        const QByteArray rest = line.mid(prefix.size(), 1);
        if (line.startsWith(prefix) && (rest == "?" || rest == " "))
            out.append(line);
    }
    return out;
}

HttpAnswer RepairPageDouble::handle(const HttpRequest &request)
{
    Title title;
    {
        QMutexLocker lock(&m_mutex);
        // The title is copied under the lock, so a concurrent setTitle cannot give one page two
        // titles.
        m_lines.append(request.requestLine);
        title = m_title;
    }
    HttpAnswer answer;
    answer.contentType = "text/html; charset=utf-8";
    // Without '?', indexOf gives -1 and left(-1) keeps the whole target; "/repair/index.html?id=7"
    // gives "/repair/index.html".
    const QByteArray path = request.target.left(request.target.indexOf('?'));
    if (request.method != "GET" || path != kPagePath) {
        answer.status = 404;
        answer.reason = "Not Found";
        answer.body = "<html><head><title>404</title></head><body>Not Found</body></html>";
        return answer;
    }
    const QString text = titleText(title);
    // The full target, query included, is echoed HTML-escaped in p#query, so a test can read back
    // what the client asked for.
    answer.body = (u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>"_s + text
                   + u"</title></head><body><h1>"_s + text + u"</h1><p id=\"query\">"_s
                   + QString::fromLatin1(request.target).toHtmlEscaped() + u"</p></body></html>"_s)
                      .toUtf8();
    return answer;
}

} // namespace ServiceDoubles
