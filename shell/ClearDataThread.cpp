/*
 * Deletes this terminal's old history rows, and their photos, on a worker thread. Start builds the
 * thread from Settings and runs it. run opens the thread's own connection, then either keeps a
 * fixed number of newest rows in each history table (mode "2") or deletes rows older than a day
 * cutoff. stopAsked is checked before each statement, so Stop and the destructor end the purge
 * only between statements. Each step catches its exceptions, counts failed statements and writes
 * one result line.
 */
#include "ClearDataThread.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "MainDataModule.h"
#include "SqlDialect.h"
#include "ThreadConnection.h"
#include "ZARNPublic.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <exception>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

QString tableOf(const QString &kind)
{
    // Any kind other than "L" selects the F table.
    return kind == u"L"_s ? u"T_Old_LPerson"_s : u"T_Old_FPerson"_s;
}

// The person id as compared and ordered byte by byte on this connection's backend.
QString binaryId()
{
    // The byte-wise form of the id is used both to pick the boundary and in the deletes, so the
    // two agree on the order.
    return SqlDialect::statement(DbConnect::threadConnection(), u"BinaryText"_s).arg(u"F_PersonId"_s);
}

// The reason of a mode's failure line: its statements' failures were logged one by one.
QString failedStatements(int failed, int total)
{
    return QString::number(total) + u"条删除语句中有"_s + QString::number(failed) + u"条执行失败"_s;
}

} // namespace

TClearDataThread::Settings TClearDataThread::Settings::fromDataModules()
{
    Settings s;
    // A data module that does not exist leaves the matching Settings values at their defaults.
    if (const TDM_Config *cfg = TDM_Config::instance()) {
        s.clearMode = cfg->ClearMode;
        s.clearDays = cfg->ClearDays;
        s.keepNum = cfg->ClearKeepNum;
    }
    if (const TDM_Main *dm = TDM_Main::instance())
        s.terminalNum = dm->TerminalNum();
    return s;
}

std::unique_ptr<TClearDataThread> TClearDataThread::Start(const Settings &settings, std::function<void()> done,
                                                         QString *error)
{
    try {
        // The caller owns the returned thread. Destroying it waits for run() to end. On an
        // exception the text goes to error and nullptr is returned.
        auto thread = std::make_unique<TClearDataThread>(settings);
        // Runs in the GUI thread once run() has returned.
        if (done)
            connect(thread.get(), &QThread::finished, thread.get(), std::move(done));
        thread->start();
        return thread;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
    }
    return nullptr;
}

bool TClearDataThread::Stop(int msecs)
{
    requestInterruption();
    // Returns false if run() has not ended within msecs. A statement in progress is not cut short.
    return wait(QDeadlineTimer(msecs));
}

TClearDataThread::TClearDataThread(const Settings &settings, QObject *parent)
    : QThread(parent)
    , m_settings(settings)
    , m_source(TThreadConnection::Source::fromMainModule())
{
    setObjectName(u"ClearDataThread"_s);
}

TClearDataThread::~TClearDataThread()
{
    if (isRunning()) {
        requestInterruption();
        wait();
    }
}

bool TClearDataThread::stopAsked() const
{
    return isInterruptionRequested();
}

void TClearDataThread::run()
{
    // Opened here, closed when run() returns, in this thread. The data modules are not
    // looked at: a purge left running at the exit may outlive them.
    TThreadConnection connection(m_source);
    if (!connection.isOpen())
        return;   // logged by the connection
    try {
        // Only "2" selects count mode; any other value, empty included, means day mode. F is
        // skipped once a stop has been asked.
        if (m_settings.clearMode == u"2"_s) {
            ClearDataByNum(u"L"_s);
            if (!stopAsked())
                ClearDataByNum(u"F"_s);
        } else {
            ClearDataBaseDay();
        }
    } catch (...) {
        // Each step catches and logs its own failures; nothing leaves the thread.
    }
}

int TClearDataThread::ClampedDays(int clearDays)
{
    // Values outside 1..30 become 5. For example, 0 and 31 give 5, while 7 stays 7.
    return clearDays < 1 || clearDays > 30 ? 5 : clearDays;
}

QString TClearDataThread::KeepFrom(const QDate &today, int days)
{
    // With days 1 the cutoff is today's date followed by "0000", so only today's rows stay. With
    // days 5, today and the four days before stay.
    return today.addDays(-days + 1).toString(u"yyyyMMdd"_s) + u"0000"_s;
}

void TClearDataThread::ClearDataBaseDay(const QDate &today)
{
    try {
        const int days = ClampedDays(m_settings.clearDays);
        // "Before the first minute of the next day" keeps a registration at 23:59:59 of the
        // cutoff day (14 digits) on the same side as one at 23:59 (12 digits).
        const QVariantMap binds{{u"keepFrom"_s, KeepFrom(today, days)},
                                {u"terminal"_s, m_settings.terminalNum}};
        // All four statements share this filter and the same two binds.
        const QString oldRows = u" where F_RegTime < :keepFrom AND F_TerminalNum = :terminal"_s;
        // The photos go first: they are found through the history rows deleted after them.
        const QString statements[] = {
            u"delete from T_PersonPhoto where F_PersonId in (select F_PersonId from T_Old_LPerson"_s
                + oldRows + u") AND F_PersonType = 'L'"_s,
            u"delete from T_PersonPhoto where F_PersonId in (select F_PersonId from T_Old_FPerson"_s
                + oldRows + u") AND F_PersonType = 'F'"_s,
            u"delete from T_Old_LPerson"_s + oldRows,
            u"delete from T_Old_FPerson"_s + oldRows,
        };
        int failed = 0;
        for (const QString &sql : statements) {
            // A stop leaves without writing a result line.
            if (stopAsked())
                return;
            if (!ExecuteInfo(sql, binds))
                ++failed;
        }
        if (failed == 0)
            TFileOper::WriteLog(u"系统按天自动清理数据成功！"_s);
        else
            TFileOper::WriteLog(u"按天清理历史数据时失败,ClearDataBaseDay中错误:"_s
                                + failedStatements(failed, int(std::size(statements))));
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"按天清理历史数据时失败,ClearDataBaseDay中错误:"_s + QString::fromLocal8Bit(e.what()));
    }
}

void TClearDataThread::ClearDataByNum(const QString &kind)
{
    try {
        const QString table = tableOf(kind);
        const int keep = m_settings.keepNum;
        const QVariantMap station{{u"terminal"_s, m_settings.terminalNum}};
        const int count = GetRecordCount(
            u"select COUNT(*) from "_s + table + u" where F_TerminalNum = :terminal"_s, station);
        // Example: keep 100 and count 130 remove the 30 oldest rows, which the log reports as
        // count - keep. When count equals keep, the boundary is the smallest id, so nothing is
        // deleted.
        if (count < keep) {
            TFileOper::WriteLog(u"没有可清理的历史数据"_s);
            return;
        }
        const QString boundary = GetClearPersonID(keep, table);
        // An empty boundary, logged or not, means nothing is deleted.
        if (boundary.isEmpty())
            return;
        QVariantMap binds = station;
        binds.insert(u"boundary"_s, boundary);
        // Bound only for the photo delete. It is removed before the history delete, which has no
        // :kind placeholder.
        binds.insert(u"kind"_s, kind);
        const QString older = u" where "_s + binaryId() + u" < :boundary AND F_TerminalNum = :terminal"_s;
        if (stopAsked())
            return;
        int failed = 0;
        if (!ExecuteInfo(u"delete from T_PersonPhoto where F_PersonId in (select F_PersonId from "_s + table
                             + older + u") AND F_PersonType = :kind"_s,
                         binds))
            ++failed;
        binds.remove(u"kind"_s);
        if (stopAsked())
            return;
        if (!ExecuteInfo(u"Delete from "_s + table + older, binds))
            ++failed;
        if (failed == 0)
            TFileOper::WriteLog(u"按数量清理历史数据成功,本次共清理"_s + QString::number(count - keep)
                                + u"条历史数据"_s);
        else
            TFileOper::WriteLog(u"按数量清理历史数据时出错,函数ClearDataByNum中错误:"_s + failedStatements(failed, 2));
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"按数量清理历史数据时出错,函数ClearDataByNum中错误:"_s
                            + QString::fromLocal8Bit(e.what()));
    }
}

QString TClearDataThread::GetClearPersonID(int keptNum, const QString &table)
{
    QString error;
    // A kept count below 1 is not queried; it is logged and gives an empty boundary.
    if (keptNum < 1) {
        error = u"保留记录数"_s + QString::number(keptNum) + u"小于1,没有该记录"_s;
    } else {
        QSqlDatabase db = DbConnect::threadConnection();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The oldest of the keptNum newest ids: every id below it goes, so exactly keptNum stay.
        const QString id = binaryId();
        // The inner query takes the keptNum newest ids through the dialect's row limit, and the
        // outer query returns how many there were and the smallest. If fewer than keptNum exist,
        // the result is empty, so nothing is deleted.
        const QString sql = u"select COUNT(*), MIN("_s + id + u") from (select F_PersonId from "_s + table
            + u" where F_TerminalNum = :terminal Order By "_s + id + u" desc "_s
            + SqlDialect::statement(db, u"FirstRows"_s) + u") newest"_s;
        if (DbAccess::run(q, sql, {{u"terminal"_s, m_settings.terminalNum}, {u"rowLimit"_s, keptNum}}, &error,
                          DbAccess::Quiet)) {
            if (q.next())
                return q.value(0).toInt() >= keptNum ? q.value(1).toString() : QString();
            // No row and no error gives an empty boundary without a log line.
            if (!q.lastError().isValid())
                return QString();
            error = q.lastError().text();
        }
    }
    TFileOper::WriteLog(u"获取清理数据的最小乘客编号失败,函数GetClearPersonID中错误:"_s + error);
    return QString();
}

bool TClearDataThread::ExecuteInfo(const QString &sql, const QVariantMap &binds)
{
    // Returns false on failure; the logging uses the message template passed here.
    return DbAccess::execute(DbConnect::threadConnection(), sql, binds, nullptr,
                             u"事务执行非查询语句时失败,错误Sql语句:%1; TClearDataThread->ExecuteInfo中错误:%2"_s);
}

int TClearDataThread::GetRecordCount(const QString &sql, const QVariantMap &binds)
{
    bool ok = false;
    const QVariant n = DbAccess::scalar(DbConnect::threadConnection(), sql, binds, &ok, nullptr,
                                        u"ClearDataThread中数据操作错误,函数GetRecordCount中错误:%2"_s);
    // A failed count reads as 0. With keep at least 1 this leads to the "nothing to clear" line.
    return ok ? n.toInt() : 0;
}
