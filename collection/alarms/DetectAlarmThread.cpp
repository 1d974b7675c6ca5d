#include "DetectAlarmThread.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

enum Table { AlarmInfo = 0, NationAlarm = 1 };

// A poll that keeps failing for the same reason is logged again only after this long, so
// that a database outage of an hour does not fill the day's log with thousands of lines.
constexpr qint64 RepeatLogMs = 60 * 1000;

constexpr int DefaultIntervalMs = 500;
constexpr int MinIntervalMs = 200;

const QString &tableName(int table)
{
    static const QString info = u"T_AlarmInfo"_s;
    static const QString nation = u"T_AlarmGWRY"_s;
    return table == AlarmInfo ? info : nation;
}

const QString &pollSql(int table)
{
    // Oldest first, so that a burst of alarms is announced in the order it was raised.
    // Only the three list types have a pop-up: rows of other types are never read, and the
    // conditions match the partial indexes of unshown rows word for word, so that both
    // backends answer from them however long the alarm history grows.
    static const QString info = u"SELECT F_AlarmId,F_AlarmType FROM T_AlarmInfo "
                                 "WHERE F_IsShow = '0' AND F_AlarmType IN ('01','02','03') AND F_TerminalNum = ? "
                                 "ORDER BY F_AlarmTime,F_AlarmId"_s;
    static const QString nation = u"SELECT F_AlarmId,F_AlarmType FROM T_AlarmGWRY "
                                   "WHERE F_IsShow = '0' AND F_TerminalNum = ? "
                                   "ORDER BY F_AlarmTime,F_AlarmId"_s;
    return table == AlarmInfo ? info : nation;
}

} // namespace

TDetectAlarmThread::TDetectAlarmThread(const QString &terminalNum, QObject *parent)
    : QThread(parent), m_terminalNum(terminalNum.trimmed())
{
    setObjectName(u"TDetectAlarmThread"_s);

    // Everything the run needs is copied here, in the creating (GUI) thread, so the thread
    // never reads the data modules while it runs, nor after they are gone.
    if (TDM_Main *dm = TDM_Main::instance()) {
        m_source = TThreadConnection::Source::fromMainModule();
        m_mainHandle = dm->MainFormHandle.load();
        m_dutyUnit = dm->StationIdentity.DutyUnit;
    }
    int interval = DefaultIntervalMs;
    if (TDM_Config *config = TDM_Config::instance(); config && config->AlarmInterval != 0)
        interval = config->AlarmInterval;
    m_interval = interval <= MinIntervalMs ? MinIntervalMs : interval;

    start();
}

TDetectAlarmThread::~TDetectAlarmThread()
{
    // The owner stops it first (Stop); a thread still running here is asked to end and
    // waited for, as a running thread must never be destroyed.
    if (isRunning()) {
        RequestStop();
        wait();
    }
}

QString TDetectAlarmThread::FailureText(const QString &sql, const QString &error)
{
    return u"DetectAlarmThread中查询报警信息时失败,SQL:"_s + sql + u"; 错误原因:"_s + error;
}

std::optional<TLoadedAlarm> TDetectAlarmThread::TakeLoadedAlarm(const QString &table)
{
    const int which = table == tableName(AlarmInfo) ? AlarmInfo : table == tableName(NationAlarm) ? NationAlarm : -1;
    if (which < 0)
        return std::nullopt;
    QMutexLocker lock(&m_loadedMutex);
    return std::exchange(m_loaded[which], std::nullopt);
}

bool TDetectAlarmThread::loadForAnnouncement(int which, const QString &alarmId)
{
    TLoadedAlarm alarm;
    switch (TLoadedAlarm::Load(m_connection->database(), m_dutyUnit, tableName(which), alarmId, &alarm)) {
    case TLoadedAlarm::Result::Loaded:
        break;
    case TLoadedAlarm::Result::Missing:
        // Purged or handled elsewhere since the poll: the next poll no longer sees it.
        return false;
    case TLoadedAlarm::Result::Failed:
        // Logged where it failed. A server that went away leaves the connection looking open.
        m_connection->drop();
        return false;
    }
    QMutexLocker lock(&m_loadedMutex);
    m_loaded[which] = std::move(alarm);
    return true;
}

void TDetectAlarmThread::announceDone(int which)
{
    // Not taken (the window was closing, or the send was released): it goes with the notice.
    QMutexLocker lock(&m_loadedMutex);
    m_loaded[which].reset();
}

void TDetectAlarmThread::RequestStop()
{
    m_stop.store(true);
    QMutexLocker lock(&m_sleepMutex);
    m_sleepWake.wakeAll();
}

bool TDetectAlarmThread::closing() const
{
    // TDM_Main::IsClosing is only looked at while our own flag is clear: Stop sets ours
    // before the data modules may go.
    if (m_stop.load())
        return true;
    TDM_Main *dm = TDM_Main::instance();
    return dm && dm->IsClosing.load();
}

bool TDetectAlarmThread::Stop(int msecs)
{
    RequestStop();
    if (!isRunning())
        return true;
    // It may be waiting in SendMessage for this very (GUI) thread: release it rather than
    // wait on it.
    Win::AbortBlockingSends(true);
    return wait(QDeadlineTimer(msecs));
}

void TDetectAlarmThread::run()
{
    // Opened by the first poll, whose failure is logged (throttled) with the poll.
    TThreadConnection connection(m_source, TThreadConnection::LogFailures::No,
                                 TThreadConnection::OpenAt::FirstEnsure);
    m_connection = &connection;
    while (!closing()) {
        DetectAlarmInfo();
        if (closing())
            break;
        DetectNationAlarm();
        ++m_cycles;
        sleepInterval();
    }
    m_connection = nullptr;
}

void TDetectAlarmThread::sleepInterval()
{
    QMutexLocker lock(&m_sleepMutex);
    if (m_stop.load())
        return;
    m_sleepWake.wait(&m_sleepMutex, QDeadlineTimer(m_interval));
}

void TDetectAlarmThread::logFailure(int which, const QString &sql, const QString &error)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool repeat = m_failing[which] && error == m_lastError[which]
                        && now - m_lastLogged[which] < RepeatLogMs;
    m_failing[which] = true;
    if (!repeat) {
        m_lastError[which] = error;
        m_lastLogged[which] = now;
        TFileOper::WriteLog(FailureText(sql + u" [F_TerminalNum="_s + m_terminalNum + u']', error));
    }
    emit PollFailed(error);
    // A server that went away leaves the connection looking open; drop it so that the next
    // poll connects afresh.
    m_connection->drop();
}

void TDetectAlarmThread::noteSuccess(int which)
{
    if (!m_failing[which])
        return;
    m_failing[which] = false;
    m_lastError[which].clear();
    if (!m_failing[AlarmInfo] && !m_failing[NationAlarm])
        emit PollRecovered();
}

namespace {

struct PolledRow {
    QString id;
    QString type;
};

// Runs the poll; false with the error on failure (logged by the caller, throttled).
bool pollRows(QSqlDatabase db, const QString &sql, const QString &terminal, QList<PolledRow> *rows,
              QString *error)
{
    QList<QVariantList> found;
    if (!DbAccess::rows(db, sql, QVariantList{terminal}, &found, error, DbAccess::Quiet))
        return false;
    for (const QVariantList &row : std::as_const(found))
        rows->append({row.value(0).toString().trimmed(), row.value(1).toString().trimmed()});
    return true;
}

} // namespace

void TDetectAlarmThread::DetectAlarmInfo()
{
    const QString &sql = pollSql(AlarmInfo);
    QString error;
    QList<PolledRow> rows;
    if (!m_connection->ensure(&error) || !pollRows(m_connection->database(), sql, m_terminalNum, &rows, &error)) {
        logFailure(AlarmInfo, sql, error);
        return;
    }
    noteSuccess(AlarmInfo);

    QSet<QString> unshown;
    const PolledRow *next = nullptr;
    for (const PolledRow &row : std::as_const(rows)) {
        unshown.insert(row.id);
        if (next || m_announced[AlarmInfo].contains(row.id))
            continue;
        // Only the three list types have a pop-up; a row of another type would otherwise
        // stand first for ever and hold back every alarm behind it.
        if (row.type == u"01"_s || row.type == u"02"_s || row.type == u"03"_s)
            next = &row;
    }
    m_announced[AlarmInfo].intersect(unshown);
    if (!next || m_mainHandle == 0 || closing())
        return;

    if (!loadForAnnouncement(AlarmInfo, next->id))
        return;
    const Win::WPARAM w = next->type == u"01"_s ? 1 : next->type == u"02"_s ? 2 : 3;
    bool delivered = false;
    const Win::LRESULT answer = Win::SendMessageEx(m_mainHandle, OrvoMsg::WM_ALARM_NOTIFY, w, 0, &delivered);
    announceDone(AlarmInfo);
    if (delivered && answer != OrvoMsg::ALARM_RETRY_LATER)
        m_announced[AlarmInfo].insert(next->id);
}

void TDetectAlarmThread::DetectNationAlarm()
{
    const QString &sql = pollSql(NationAlarm);
    QString error;
    QList<PolledRow> rows;
    if (!m_connection->ensure(&error) || !pollRows(m_connection->database(), sql, m_terminalNum, &rows, &error)) {
        logFailure(NationAlarm, sql, error);
        return;
    }
    noteSuccess(NationAlarm);

    QSet<QString> unshown;
    const PolledRow *next = nullptr;
    int type = 0;
    for (const PolledRow &row : std::as_const(rows)) {
        unshown.insert(row.id);
        if (next || m_announced[NationAlarm].contains(row.id))
            continue;
        bool ok = false;
        const int value = row.type.toInt(&ok, 10);
        if (!ok) {
            // Not a number: nothing can be announced for it; say so once and pass it over.
            TFileOper::WriteLog(FailureText(sql + u" [F_TerminalNum="_s + m_terminalNum + u']',
                                            u"报警类型不是数字: "_s + row.type + u" (F_AlarmId="_s
                                                + row.id + u')'));
            m_announced[NationAlarm].insert(row.id);
            continue;
        }
        next = &row;
        type = value;
    }
    m_announced[NationAlarm].intersect(unshown);
    if (!next || m_mainHandle == 0 || closing())
        return;

    if (!loadForAnnouncement(NationAlarm, next->id))
        return;
    bool delivered = false;
    const Win::LRESULT answer = Win::SendMessageEx(m_mainHandle, OrvoMsg::WM_NATION_ALARM_NOTIFY, type, 0, &delivered);
    announceDone(NationAlarm);
    if (delivered && answer != OrvoMsg::ALARM_RETRY_LATER)
        m_announced[NationAlarm].insert(next->id);
}
