// Many stations on one shared PostgreSQL site database, each as the station works: a card
// every few seconds through the person store and the watch-list comparison (every so many
// cards a hit on the local control list), the alarm polling thread at its interval, the
// collection counters every 5 seconds (the collected counts on the station's connection,
// the stored-person count on its counting thread), and one live query terminal per so many
// stations refreshing every second.
//
//   bench_site [--stations 100,500,1000] [--card-ms 5000] [--hit-every 20]
//              [--terminal-every 10] [--warmup 20] [--seconds 90]
//              [--persons 1000000] [--pending 10000] [--list 1000000] [--stat-days 365]
//              [--statement-log 1]
//
// Each station is a thread of this program with its own connection and terminal number,
// its own alarm polling thread (TDetectAlarmThread, its own connection) whose messages go
// to a message window of the station's thread, and its own counting thread
// (TBackgroundQuery, its own connection). A live query terminal is a process of this
// program (--terminal) holding the terminal's window (TFrm_QueryMain) and data module on
// its own connection; it refreshes one second after the previous refresh ended, as its
// timer does. Stations that receive an alarm do what the pop-up does with it: they mark the
// oldest unshown alarm of their terminal shown.
//
// Database: the PostgreSQL cluster of ORVO_PG_HOST/PORT/USER (scripts/bench-site.sh starts
// one); a fresh database with the schema, seed and demo rows, then generated with set-based
// SQL: the persons (history, and --pending not yet uploaded), a watch list of --list rows
// each, the counters of --stat-days days of every station and an alarm history.
// ORVO_BENCH_PG_DATA (the cluster's data folder) lets it read the server's CPU time from
// /proc; ORVO_BENCH_PG_LOG (the server's log file) lets it log every statement's duration
// during the measured seconds (log_min_duration_statement = 0, off with --statement-log 0:
// the log holds every statement's text, which costs the server time of its own) and read
// the statement times on the server from there. Beside them, the server's own statistics
// over the measured seconds: pg_stat_statements (the cluster loads it) for the time a
// statement spends executing, which leaves out parsing its text and its commit; pg_stat_wal
// (with track_wal_io_timing) for the WAL flushes; and a sample of pg_stat_activity every
// 100 ms for what the active statements wait for.
//
// All stations connect first (their three connections each, so many at a time), then all
// start their card and counter loops: stations already storing cards would load the machine
// that the later ones connect on.
//
// Printed per number of stations, over the measured seconds after the warm-up: cards/s;
// the card (as the collection form stores it: id, store and compare, counter, collected
// counts) median and p99, store and compare alone; alarm row to main window (from the end
// of the card that raised it until the station's window receives WM_ALARM_NOTIFY) median
// and p99; the counters and the live query refresh as the clients timed them; the poll,
// counter and live query statements as the server timed them (p99); the server's CPU; the
// machine's load; every failure.
#include "AlarmPopupParts.h"
#include "BackgroundQuery.h"
#include "CardSave.h"
#include "ConfigDataModule.h"
#include "ConnectionGuard.h"
#include "DbAccess.h"
#include "DetectAlarmThread.h"
#include "Frm_QueryMain.h"
#include "LPersonInfo.h"
#include "LPersonOper.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "PersonCompare.h"
#include "PersonStat.h"
#include "QueryDataModule.h"
#include "QueryGrid.h"
#include "StationFixture.h"
#include "StationIdentity.h"
#include "ThreadConnection.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <numeric>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);

qint64 epochMs() { return QDateTime::currentMSecsSinceEpoch(); }

struct Sample {
    qint64 at;   // epoch ms at its end
    double ms;
};

struct Figures {
    double median = 0, p99 = 0;
    size_t count = 0;
};

Figures figuresOf(std::vector<double> ms)
{
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.99), ms.size()};
}

std::vector<double> within(const std::vector<Sample> &samples, qint64 from, qint64 to)
{
    std::vector<double> ms;
    for (const Sample &s : samples) {
        if (s.at >= from && s.at < to)
            ms.push_back(s.ms);
    }
    return ms;
}

QString fmt(double ms) { return QString::number(ms, 'f', ms < 10 ? 2 : 1) + u" ms"_s; }

QString medianP99(const Figures &f)
{
    return f.count == 0 ? u"none"_s : fmt(f.median) + u" (p99 "_s + fmt(f.p99) + u", "_s + QString::number(f.count) + u")"_s;
}

QString memoryAvailable()
{
    QFile f(u"/proc/meminfo"_s);
    if (!f.open(QIODevice::ReadOnly))
        return u"?"_s;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:"))
            return QString::number(line.simplified().split(' ').value(1).toDouble() / 1048576.0, 'f', 1)
                   + u" GiB memory available"_s;
    }
    return u"?"_s;
}

QString loadAverage()
{
    QFile f(u"/proc/loadavg"_s);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : u"?"_s;
}

// Terminal numbers of the simulated stations: CompanyType "109", CompanyId "7" + 9 digits.
QString terminalOf(int station) { return u"1097"_s + u"%1"_s.arg(station, 9, 10, QChar(u'0')); }

// ---- the server's CPU time (/proc) -----------------------------------------------------

// Clock ticks spent by the postmaster and its children (the backends), by process id.
QMap<int, qint64> serverTicks(int postmaster)
{
    QMap<int, qint64> ticks;
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool isPid = false;
        const int id = pid.toInt(&isPid);
        if (!isPid)
            continue;
        QFile f(u"/proc/"_s + pid + u"/stat"_s);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // The fields after the command name, which may hold blanks, start after its ')'.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        const int parent = fields.at(1).toInt();
        if (id != postmaster && parent != postmaster)
            continue;
        ticks.insert(id, fields.at(11).toLongLong() + fields.at(12).toLongLong());
    }
    return ticks;
}

// Ticks spent between two readings (a process that started in between counts whole).
qint64 ticksBetween(const QMap<int, qint64> &before, const QMap<int, qint64> &after)
{
    qint64 sum = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        sum += it.value() - before.value(it.key(), 0);
    return sum;
}

qint64 ticksOf(qint64 pid)
{
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() < 13 ? 0 : fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

qint64 ownTicks() { return ticksOf(getpid()); }

// ---- statement times on the server (log_min_duration_statement = 0) ---------------------

// What a logged statement belongs to; "" for the cards' own statements.
QString familyOf(const QString &sql)
{
    if (sql.contains(u"FROM pg_stat_activity"_s))
        return u"the benchmark's sampling of pg_stat_activity"_s;
    if (sql.startsWith(u"PREPARE "_s) || sql.startsWith(u"DEALLOCATE "_s))
        return u"preparing and releasing statements"_s;
    if (sql.contains(u"FROM T_AlarmInfo WHERE F_IsShow = '0' AND F_AlarmType IN"_s))
        return u"alarm poll, T_AlarmInfo"_s;
    if (sql.contains(u"FROM T_AlarmGWRY WHERE F_IsShow = '0' AND F_TerminalNum"_s))
        return u"alarm poll, T_AlarmGWRY"_s;
    if (sql.contains(u"SUM(CASE WHEN F_CollectDate"_s))
        return u"counters, collected counts (T_PersonStat)"_s;
    if (sql.contains(u"COUNT(*) FROM T_LPerson"_s) || sql.contains(u"COUNT(*) FROM T_FPerson"_s)
        || sql.contains(u"COUNT(*) FROM (SELECT 1 FROM T_LPerson"_s)
        || sql.contains(u"COUNT(*) FROM (SELECT 1 FROM T_FPerson"_s))
        return u"counters, stored persons (T_LPerson, T_FPerson)"_s;
    if (sql.contains(u"FROM T_PersonStat"_s) && sql.startsWith(u"SELECT"_s))
        return u"live query, collected counts (T_PersonStat)"_s;
    if (sql.contains(u"FROM V_LPERSON"_s))
        return u"live query, ten newest persons"_s;
    if (sql.contains(u"FROM T_PersonPhoto WHERE F_PersonId"_s) || sql.contains(u"FROM T_CODE WHERE"_s))
        return u"live query, photos and nation name"_s;
    return QString();
}

// Durations by family from the server log between two offsets. A prepared statement is
// logged as its EXECUTE with the PREPARE text in the DETAIL line after it.
QMap<QString, std::vector<double>> statementTimes(const QString &logPath, qint64 from, qint64 to,
                                                  QMap<QString, std::vector<double>> *cardStatements)
{
    QMap<QString, std::vector<double>> times;
    // The cards' statements by their beginning (up to the first value or "(").
    const auto note = [&](const QString &sql, double ms) {
        const QString family = familyOf(sql);
        times[family].push_back(ms);
        if (family.isEmpty())
            (*cardStatements)[sql.left(70)].push_back(ms);
    };
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
        return times;
    double pending = -1;
    QString pendingSql;
    const auto settle = [&](const QString &sql) {
        if (pending >= 0)
            note(sql, pending);
        pending = -1;
    };
    while (f.pos() < to && !f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const qsizetype d = line.indexOf(u"LOG:  duration: "_s);
        if (d >= 0) {
            settle(pendingSql);
            const QString rest = line.mid(d + 16);
            const double ms = rest.section(u' ', 0, 0).toDouble();
            const qsizetype s = rest.indexOf(u"statement: "_s);
            const QString sql = s >= 0 ? rest.mid(s + 11) : QString();
            if (sql.startsWith(u"EXECUTE "_s)) {
                pending = ms;        // the DETAIL line names it
                pendingSql.clear();
            } else {
                note(sql, ms);
            }
            continue;
        }
        const qsizetype p = line.indexOf(u"DETAIL:  prepare: "_s);
        if (p >= 0 && pending >= 0) {
            const QString prepared = line.mid(p + 18);
            settle(prepared.mid(prepared.indexOf(u" AS "_s) + 4));
        }
    }
    settle(pendingSql);
    return times;
}

// ---- what the server waits for, and its own statistics ---------------------------------

// The person statement of a card (as logged or as sampled: its EXECUTE starts with the
// person id and the benchmark's card name).
bool isPersonStatement(const QString &sql)
{
    static const QRegularExpression execute(u"^EXECUTE \\S+ \\('[^']*', '张伟'"_s);
    return sql.startsWith(u"WITH p AS (INSERT INTO T_LPerson"_s) || execute.match(sql).hasMatch();
}

// Samples the active statements of the benchmark's database every SampleMs on a
// connection of its own: what each one waits for ("on a processor" when it waits for
// nothing the server knows of: running, or waiting for a processor of a loaded machine).
class WaitSampler : public QThread
{
public:
    // Reading pg_stat_activity costs the server more the more sessions it has.
    static constexpr int SampleMs = 100;

    explicit WaitSampler(const QSqlDatabase &like)
        : m_host(like.hostName()), m_port(like.port()), m_user(like.userName()), m_password(like.password()),
          m_database(like.databaseName())
    {
    }
    void stop() { m_stop.store(true); }

    // Read after the thread has ended: sampled statements by kind and wait.
    QMap<QString, QMap<QString, int>> waits;
    int samples = 0;

protected:
    void run() override
    {
        const QString name = u"wait-sampler"_s;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
            db.setHostName(m_host);
            db.setPort(m_port);
            db.setUserName(m_user);
            db.setPassword(m_password);
            db.setDatabaseName(m_database);
            if (db.open()) {
                QSqlQuery q(db);
                while (!m_stop.load()) {
                    QElapsedTimer t;
                    t.start();
                    if (q.exec(u"SELECT coalesce(wait_event_type || ':' || wait_event, 'on a processor'), "
                               "left(query, 300) FROM pg_stat_activity WHERE state = 'active' AND "
                               "backend_type = 'client backend' AND pid <> pg_backend_pid() AND "
                               "datname = current_database()"_s)) {
                        ++samples;
                        while (q.next()) {
                            const QString sql = q.value(1).toString();
                            const QString kind = isPersonStatement(sql)        ? u"the person statement"_s
                                                 : sql == u"COMMIT"_s          ? u"COMMIT"_s
                                                                               : u"other statements"_s;
                            ++waits[kind][q.value(0).toString()];
                        }
                    }
                    // Reading it takes the longer, the more sessions there are: at most a
                    // sixth of one backend's time goes to it.
                    QThread::msleep(std::max<qint64>(SampleMs - t.elapsed(), 5 * t.elapsed()));
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    QString m_host;
    int m_port;
    QString m_user, m_password, m_database;
    std::atomic<bool> m_stop{false};
};

// The server's WAL and checkpoint counters (pg_stat_wal, pg_stat_bgwriter).
struct WalCounters {
    double records = 0, fullPages = 0, bytes = 0, buffersFull = 0, writes = 0, syncs = 0, writeMs = 0, syncMs = 0,
           checkpoints = 0;
};

WalCounters walCounters(QSqlDatabase db)
{
    QSqlQuery q(db);
    WalCounters c;
    if (q.exec(u"SELECT wal_records, wal_fpi, wal_bytes, wal_buffers_full, wal_write, wal_sync, wal_write_time, "
               "wal_sync_time, (SELECT checkpoints_timed + checkpoints_req FROM pg_stat_bgwriter) FROM pg_stat_wal"_s)
        && q.next()) {
        c = {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble(),
             q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toDouble(), q.value(7).toDouble(),
             q.value(8).toDouble()};
    }
    return c;
}

// ---- one station -----------------------------------------------------------------------

struct StationPlan {
    int cardMs = 5000;
    int hitEvery = 20;
    QImage photo;           // the card photo every card stores
    QString folder;         // each station stages its photo in <folder>station<n>/Temp
    QString hitCard;        // a card number on the local control list
};

class Station : public QThread
{
public:
    Station(int index, const StationPlan &plan, QSemaphore *ready)
        : m_index(index), m_terminal(terminalOf(index)), m_plan(plan), m_ready(ready)
    {
        m_source = TThreadConnection::Source::fromMainModule();
    }

    static constexpr int OpenTimeoutMs = 300000;

    // Starts the card and counter loops (after ready: all stations' connections are open).
    void go()
    {
        QMetaObject::invokeMethod(m_starter, [this] { m_start(); }, Qt::QueuedConnection);
    }

    // Whether its three connections opened (read after ready).
    bool opened = false;
    // Read after the thread has ended.
    std::vector<Sample> cards, storeAndCompare, alarms, collected, stored;
    int failedCards = 0, failedCompares = 0, failedCounters = 0, hitsUnannounced = 0;

protected:
    void run() override
    {
        TThreadConnection connection(m_source);
        QObject context;   // answers of the counting thread come here
        Win::MessageWindow window([this](uint msg, Win::WPARAM, Win::LPARAM) -> Win::LRESULT {
            if (msg == OrvoMsg::WM_ALARM_NOTIFY)
                alarmNotified();
            return 0;
        });
        TDetectAlarmThread *poll = nullptr;
        {
            // The polling thread takes the main window's handle from the data module when it
            // is made: one station after the other.
            static QMutex handleMutex;
            QMutexLocker lock(&handleMutex);
            TDM_Main::instance()->MainFormHandle.store(window.handle());
            poll = new TDetectAlarmThread(m_terminal);
        }
        m_counts = new TBackgroundQuery(&context);

        QRandomGenerator random(quint32(m_index) * 7919u + 17u);
        QTimer cardTimer, counterTimer;
        cardTimer.setSingleShot(true);
        counterTimer.setSingleShot(true);
        QObject::connect(&cardTimer, &QTimer::timeout, [&] {
            card();
            cardTimer.start(m_plan.cardMs);
        });
        // The form's refresh: its timer is off while it runs.
        QObject::connect(&counterTimer, &QTimer::timeout, [&] {
            counters();
            counterTimer.start(5000);
        });
        // Ready once its three connections are open: the polling thread has polled, the
        // counting thread has answered a first (empty) job. The loops start on go().
        bool countsOpen = false;
        m_counts->post(u"open"_s, [] { return QVariant(true); }, [&countsOpen](const QVariant &) { countsOpen = true; });
        const QDeadlineTimer until(OpenTimeoutMs);
        while (!(connection.isOpen() && countsOpen && poll->CycleCount() > 0) && !until.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        opened = connection.isOpen() && countsOpen && poll->CycleCount() > 0;
        QObject starter;
        m_start = [&] {
            cardTimer.start(int(random.bounded(m_plan.cardMs)));
            counterTimer.start(int(random.bounded(5000)));
        };
        m_starter = &starter;
        m_ready->release();
        exec();

        cardTimer.stop();
        counterTimer.stop();
        poll->RequestStop();
        // It may be sending to this thread's window: serve it while waiting.
        while (!poll->wait(QDeadlineTimer(5)))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        delete poll;
        delete m_counts;
        m_counts = nullptr;
        // A hit of the last moments may still be on its way.
        const qint64 late = epochMs() - 5000;
        hitsUnannounced = int(std::count_if(m_pendingHits.cbegin(), m_pendingHits.cend(),
                                            [late](qint64 at) { return at < late; }));
    }

private:
    // One card as the collection form hands it to its storing thread (TCardSave): the codes
    // from the kept tables, the id, the person with its photo and the day's count, the
    // comparison; the collected counts shown go up by one in memory.
    void card()
    {
        QElapsedTimer whole;
        whole.start();
        ++m_cardCount;
        // Spread over the stations, so that the site sees its share of hits from the start.
        const bool hit = m_plan.hitEvery > 0 && (m_cardCount + m_index) % m_plan.hitEvery == 0;
        TCardJob job;
        TLPersonInfo &p = job.Person;
        p.Name = u"张伟"_s;
        p.Name_PY = u"ZW"_s;
        p.Sex = u"1"_s;
        p.Nation = u"汉族"_s;
        p.CardType = u"11"_s;
        p.CollectType = u"0"_s;
        p.CardNum = hit ? m_plan.hitCard
                        : u"5%1%2"_s.arg(m_index, 5, 10, QChar(u'0')).arg(m_cardCount, 12, 10, QChar(u'0'));
        p.BirthDay = u"19800101"_s;
        p.Region = u"北京市东城区"_s;
        p.Address = u"北京市东城区东华门大街12号"_s;
        p.RegPerson = u"admin"_s;
        p.RegTime = QDateTime::currentDateTime().toString(u"yyyyMMddHHmm"_s);
        p.IsUpload = u"0"_s;
        p.CompanyNum = u"C1"_s;
        p.TerminalNum = m_terminal;
        p.Version = u"1"_s;
        job.Photo = m_plan.photo;
        job.ExePath = m_plan.folder + u"station%1/"_s.arg(m_index);
        job.TerminalNum = m_terminal;
        job.LastPersonId = m_lastPersonId;
        job.Settings.CompareFlags = u"YYY"_s;
        job.Settings.BKTypeFilter = u"@"_s;
        job.Settings.OnlineCompareMode = u"0"_s;
        job.Settings.TerminalNum = m_terminal;
        const TCardOutcome outcome = TCardSave::Save(TDM_Main::instance()->database(), job);
        if (hit)
            m_pendingHits.push_back(epochMs());
        if (!outcome.Stored)
            ++failedCards;
        if (outcome.CompareFailed)
            ++failedCompares;
        if (outcome.Stored)
            m_lastPersonId = outcome.PersonId;
        const qint64 end = epochMs();
        const double ms = whole.nsecsElapsed() / 1e6;
        storeAndCompare.push_back({end, ms});
        cards.push_back({end, ms});
    }

    // The form's 5-second refresh: the collected counts here, the stored persons on the
    // counting thread.
    void counters()
    {
        QElapsedTimer t;
        t.start();
        QString today, total;
        if (!TDM_Main::instance()->GetCollectedCounts(&today, &total))
            ++failedCounters;
        collected.push_back({epochMs(), t.nsecsElapsed() / 1e6});
        m_counts->post(
            u"stored"_s,
            [] {
                QElapsedTimer c;
                c.start();
                qint64 n = 0;
                const bool ok = TDM_Main::instance()->GetStoredPersonCount(&n);
                return QVariant(QVariantList{ok, c.nsecsElapsed() / 1e6});
            },
            [this](const QVariant &answer) {
                const QVariantList a = answer.toList();
                if (!a.value(0).toBool())
                    ++failedCounters;
                stored.push_back({epochMs(), a.value(1).toDouble()});
            });
    }

    // WM_ALARM_NOTIFY in the station's window: the oldest hit waiting is the one announced
    // (one a cycle, oldest first). Then what the pop-up does: the row is marked shown.
    void alarmNotified()
    {
        const qint64 now = epochMs();
        if (!m_pendingHits.empty()) {
            alarms.push_back({now, double(now - m_pendingHits.front())});
            m_pendingHits.pop_front();
        }
        const QVariant id = DbAccess::scalar(TDM_Main::instance()->database(),
                                             u"SELECT F_AlarmId FROM T_AlarmInfo WHERE F_IsShow = '0' AND F_AlarmType = ? "
                                             "AND F_TerminalNum = ? ORDER BY F_AlarmTime,F_AlarmId"_s,
                                             QVariantList{u"03"_s, m_terminal});
        if (id.isValid() && !id.isNull())
            AlarmPopup::markShown(u"T_AlarmInfo"_s, id.toString().trimmed());
    }

    const int m_index;
    const QString m_terminal;
    const StationPlan m_plan;
    QSemaphore *m_ready;
    QObject *m_starter = nullptr;         // lives in the station's thread
    std::function<void()> m_start;
    TThreadConnection::Source m_source;
    TBackgroundQuery *m_counts = nullptr;
    QString m_lastPersonId;
    qint64 m_cardCount = 0;
    std::deque<qint64> m_pendingHits;
};

// ---- the live query terminal (a process of its own) --------------------------------------

// --terminal <program folder> <seconds> <result file>: the terminal's window on its own
// connection, refreshed one second after the previous refresh ended, until <result
// file>.stop appears (or the seconds have passed); each refresh's end (epoch ms), its time
// and whether it found rows go to the result file.
int runTerminal(const QString &folder, int seconds, const QString &resultFile)
{
    TSysOper::SetProgramProfile(TProgramProfile::orvoQuery());
    TSysOper::SetExePath(folder);
    TDM dm(folder);
    TFrm_QueryMain form(&dm);
    if (!form.Start({u"109"_s, u"C1"_s, u"7000000000"_s, u"1"_s}))
        return 1;
    QStringList lines;
    QTimer refresh;
    refresh.setSingleShot(true);
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        form.QueryPersonInfo();
        lines << u"%1 %2 %3"_s.arg(epochMs()).arg(t.nsecsElapsed() / 1e6).arg(form.ADOQuery_Info->rowCount() > 0 ? 1 : 0);
        if (QFile::exists(resultFile + u".stop"_s))
            qApp->quit();
        else
            refresh.start(1000);
    });
    refresh.start(QRandomGenerator::global()->bounded(1000));
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    qApp->exec();
    QFile f(resultFile);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(lines.join(u'\n').toUtf8());
    return 0;
}

// ---- the run -----------------------------------------------------------------------------

struct Options {
    QList<int> stations{100, 500, 1000};
    int cardMs = 5000, hitEvery = 20, terminalEvery = 10, warmup = 20, seconds = 90, statDays = 365;
    qint64 persons = 1000000, pending = 10000, list = 1000000;
    bool statementLog = true;
};

class Bench : public OrvoTest::StationFixture
{
public:
    int run(const Options &o)
    {
        m_o = o;
        const int most = *std::max_element(o.stations.cbegin(), o.stations.cend());
        out << "site benchmark: " << o.persons << " persons (" << o.pending << " not yet uploaded), " << o.list
            << " rows per watch list, counters of " << o.statDays << " days of " << most
            << " stations; a card every " << o.cardMs << " ms per station, every " << o.hitEvery
            << "th a local-list hit; one live query terminal per " << o.terminalEvery << " stations; "
            << o.warmup << " s warm-up, " << o.seconds << " s measured" << Qt::endl;
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL) {
            out << "the site benchmark runs on PostgreSQL (ORVO_TEST_DB=pg)" << Qt::endl;
            return 2;
        }
        if (!createDatabase(true, true) || !makeProgramFolder()
            || !openStation({.identity = OrvoTest::identityOf(terminalOf(0)), .loadItems = true})) {
            out << fixtureError() << Qt::endl;
            return 1;
        }
        TStationIdentity identity = m_dm->StationIdentity;
        QString error;
        if (!StationIdentityStore::write(StationIdentityStore::defaultPath(exePath()), identity, &error)) {
            out << error << Qt::endl;
            return 1;
        }
        QElapsedTimer t;
        t.start();
        if (!generate(most))
            return 1;
        // The server's own statement statistics (the cluster loads the library).
        sql(u"CREATE EXTENSION IF NOT EXISTS pg_stat_statements"_s);
        out << "generated in " << QString::number(t.elapsed() / 1000.0, 'f', 1) << " s" << Qt::endl;

        m_plan.photo = QImage(102, 126, QImage::Format_RGB888);
        m_plan.photo.fill(Qt::darkCyan);
        m_plan.folder = exePath();
        m_plan.cardMs = o.cardMs;
        m_plan.hitEvery = o.hitEvery;
        m_plan.hitCard = u"11010519920315002X"_s;   // the demo local control list

        m_postmaster = postmasterPid();
        m_log = qEnvironmentVariable("ORVO_BENCH_PG_LOG");
        for (int n : o.stations)
            runStations(n);
        QDir::setCurrent(QDir::tempPath());
        tearDownStation();
        return 0;
    }

private:
    bool sql(const QString &text)
    {
        QSqlQuery q(m_dm->database());
        if (q.exec(text))
            return true;
        out << "failed: " << text.left(200) << ": " << q.lastError().text() << Qt::endl;
        return false;
    }

    static int postmasterPid()
    {
        QFile f(qEnvironmentVariable("ORVO_BENCH_PG_DATA") + u"/postmaster.pid"_s);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).trimmed().toInt() : 0;
    }

    bool generate(int stations)
    {
        const auto step = [&](const char *what, const QString &text) {
            QElapsedTimer t;
            t.start();
            const bool ok = sql(text);
            out << "  " << what << ": " << QString::number(t.elapsed() / 1000.0, 'f', 1) << " s" << Qt::endl;
            return ok;
        };
        const QString timeout = m_dm->GetScalarValue(u"SHOW statement_timeout"_s);
        sql(u"SET statement_timeout = 0"_s);
        const QString person = u"INSERT INTO %1 (F_PersonId,F_Name,F_Name_PY,F_Sex,F_BirthDay,F_Nation,F_CardType,"
                               "F_CardNum,F_Region,F_Address,F_OrderId,F_RegPerson,F_RegTime,F_IsUpload,F_CompanyNum,"
                               "F_TerminalNum,F_Version,F_CollectType) SELECT 'G' || lpad(g::text,17,'0'),'姓名','XM','1',"
                               "'19800101','01','11','4' || lpad(g::text,17,'0'),'110105','地址',"
                               "(20200000000000000 + g)::text,'admin','202001010900','%2','C1',"
                               "'1097' || lpad((g % %3)::text,9,'0'),'1','0' FROM generate_series(%4,%5) AS g"_s;
        const qint64 history = std::max<qint64>(0, m_o.persons - m_o.pending);
        const QString list = u"FROM generate_series(1,%1) AS g"_s.arg(m_o.list);
        const bool ok =
            step("persons, history", person.arg(u"T_Old_LPerson"_s, u"1"_s).arg(stations).arg(1).arg(history))
            && step("persons, not yet uploaded",
                    person.arg(u"T_LPerson"_s, u"0"_s).arg(stations).arg(history + 1).arg(m_o.persons))
            && step("local control list", u"INSERT INTO T_LKRY_JBXX (F_ID,F_Name,F_CardNum,F_Sex,F_Region,F_RYLB,"
                                          "F_AddTime,F_OperTime) SELECT 'LK' || lpad(g::text,17,'0'),'名',"
                                          "'8' || lpad(g::text,17,'0'),'1','110105','类','20240101000000',"
                                          "'20240101000000' "_s + list)
            && step("surveillance list", u"INSERT INTO T_BKRY_JBXX (F_ID,F_NAME,F_CARDID,F_CARDID18,F_ISRELIEVE,"
                                         "F_DEADLINE,F_ZDRYLXDM,F_INPUTTIME) SELECT 'BK' || lpad(g::text,17,'0'),"
                                         "'bmFtZQ==','7' || lpad(g::text,17,'0'),'7' || lpad(g::text,17,'0'),'0',"
                                         "'20991231',(g % 10)::text,'MjAyNDAxMDE=' "_s + list)
            && step("fugitive list", u"INSERT INTO T_ZTRY_JBXX (RYID,XM,SFZH,SFZH18,LASJ) SELECT "
                                     "'ZT' || lpad(g::text,17,'0'),'bmFtZQ==','6' || lpad(g::text,17,'0'),"
                                     "'6' || lpad(g::text,17,'0'),'MjAyMzA2MDE=' "_s + list)
            // Every station's counter row of each past day.
            && step("counters", u"INSERT INTO T_PersonStat (F_ClientId,F_CollectType,F_CollectDate,F_CollectLNum,"
                                "F_CollectNum,F_COLLECTNAME) SELECT '1097' || lpad(s::text,9,'0'),'0',"
                                "to_char(current_date - d,'YYYYMMDD'),500,500,'二代证读卡采集' "
                                "FROM generate_series(0,%1) AS s, generate_series(1,%2) AS d"_s
                                    .arg(stations - 1)
                                    .arg(m_o.statDays))
            // Alarms of the past, all shown.
            && step("alarm history", u"INSERT INTO T_AlarmInfo (F_AlarmId,F_PersonId,F_Name,F_CardNum,F_TerminalNum,"
                                     "F_AlarmTime,F_AlarmType,F_IsShow,F_IsDeal) SELECT 'H' || lpad(g::text,17,'0'),"
                                     "'G' || lpad(g::text,17,'0'),'名','4' || lpad(g::text,17,'0'),"
                                     "'1097' || lpad((g % %1)::text,9,'0'),'20240101120000','03','1','1' "
                                     "FROM generate_series(1,%2) AS g"_s.arg(stations).arg(std::max<qint64>(1000, m_o.persons / 20)))
            && step("statistics", u"VACUUM ANALYZE"_s);
        sql(u"SET statement_timeout = '%1'"_s.arg(timeout));
        return ok;
    }

    struct Terminal {
        std::unique_ptr<QProcess> process;
        QString resultFile;
    };

    struct Executed {
        double calls = 0, ms = 0, maxMs = 0;
    };

    // The statements' execution times since the last reset (pg_stat_statements), by kind.
    QMap<QString, Executed> statementStatistics()
    {
        QMap<QString, Executed> byKind;
        QSqlQuery q(m_dm->database());
        if (!q.exec(u"SELECT query, calls, total_exec_time, max_exec_time FROM pg_stat_statements "
                    "WHERE dbid = (SELECT oid FROM pg_database WHERE datname = current_database())"_s))
            return byKind;
        static const QRegularExpression prepare(u"^PREPARE \\S+ AS "_s);
        while (q.next()) {
            const QString sql = q.value(0).toString().remove(prepare);
            QString kind = familyOf(sql);
            if (kind.isEmpty())
                kind = isPersonStatement(sql) ? u"the person statement"_s : u"the card's other statements"_s;
            Executed &e = byKind[kind];
            e.calls += q.value(1).toDouble();
            e.ms += q.value(2).toDouble();
            e.maxMs = std::max(e.maxMs, q.value(3).toDouble());
        }
        return byKind;
    }

    static qint64 terminalTicks(const std::vector<Terminal> &terms)
    {
        qint64 sum = 0;
        for (const Terminal &term : terms)
            sum += ticksOf(term.process->processId());
        return sum;
    }

    void setStatementLog(bool on)
    {
        if (m_log.isEmpty())
            return;
        sql(on ? u"ALTER SYSTEM SET log_min_duration_statement = 0"_s
               : u"ALTER SYSTEM RESET log_min_duration_statement"_s);
        sql(u"SELECT pg_reload_conf()"_s);
    }

    // Serves the main thread's events while it waits (sleeping between them: a loop of
    // processEvents() alone would spin and take a processor from the stations).
    static void waitFor(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    void runStations(int n)
    {
        out << Qt::endl << "== " << n << " stations, a card every " << m_o.cardMs << " ms each ("
            << QString::number(n * 1000.0 / m_o.cardMs, 'f', 0) << " cards/s planned), load " << loadAverage()
            << Qt::endl;
        const int terminals = m_o.terminalEvery > 0 ? (n + m_o.terminalEvery - 1) / m_o.terminalEvery : 0;
        QElapsedTimer setUp;
        setUp.start();
        std::vector<Terminal> terms;
        // Told to stop after the measured seconds; the lifetime only bounds a terminal that
        // hangs.
        const int lifetime = m_o.warmup + m_o.seconds + 600 + n;
        for (int i = 0; i < terminals; ++i) {
            Terminal term;
            term.resultFile = exePath() + u"Temp/terminal-%1-%2.txt"_s.arg(n).arg(i);
            term.process = std::make_unique<QProcess>();
            term.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            term.process->start(QCoreApplication::applicationFilePath(),
                                {u"--terminal"_s, exePath(), QString::number(lifetime), term.resultFile});
            terms.push_back(std::move(term));
        }
        QSemaphore ready;
        std::vector<std::unique_ptr<Station>> stations;
        // Every station's connections are opened before any station reads a card: stations
        // already storing cards would load the machine that the later ones connect on. At
        // most OpeningAtOnce stations connect at the same time, so that the connections do
        // not queue up at the server beyond the connection time-out.
        constexpr int OpeningAtOnce = 40;
        for (int i = 0; i < n; ++i) {
            if (i >= OpeningAtOnce)
                ready.acquire();
            stations.push_back(std::make_unique<Station>(i, m_plan, &ready));
            stations.back()->start();
        }
        ready.acquire(std::min(n, OpeningAtOnce));
        const int notOpened = int(std::count_if(stations.cbegin(), stations.cend(), [](const auto &s) { return !s->opened; }));
        out << "  " << n << " stations (" << 3 * n << " connections, " << notOpened << " stations not connected) and "
            << terminals << " live query terminals connected in " << QString::number(setUp.elapsed() / 1000.0, 'f', 1)
            << " s, load " << loadAverage() << ", " << memoryAvailable() << Qt::endl;
        for (auto &s : stations)
            s->go();

        waitFor(m_o.warmup * 1000);
        const QString loadBefore = loadAverage();
        if (m_o.statementLog)
            setStatementLog(true);
        const qint64 logFrom = QFileInfo(m_log).size();
        sql(u"SELECT pg_stat_statements_reset()"_s);
        const WalCounters walBefore = walCounters(m_dm->database());
        WaitSampler sampler(m_dm->database());
        sampler.start();
        const QMap<int, qint64> serverBefore = serverTicks(m_postmaster);
        const qint64 ownBefore = ownTicks();
        const qint64 termsBefore = terminalTicks(terms);
        const qint64 from = epochMs();
        waitFor(m_o.seconds * 1000);
        const qint64 to = epochMs();
        const QMap<int, qint64> serverAfter = serverTicks(m_postmaster);
        const qint64 ownAfter = ownTicks();
        const qint64 termsAfter = terminalTicks(terms);
        sampler.stop();
        const WalCounters walAfter = walCounters(m_dm->database());
        const QMap<QString, Executed> executed = statementStatistics();
        if (m_o.statementLog)
            setStatementLog(false);
        const qint64 logTo = QFileInfo(m_log).size();
        const QString loadAfter = loadAverage();
        const QString memoryAfter = memoryAvailable();
        sampler.wait();

        for (auto &s : stations)
            s->quit();
        for (auto &s : stations)
            s->wait();
        for (Terminal &term : terms) {
            QFile stop(term.resultFile + u".stop"_s);
            stop.open(QIODevice::WriteOnly);
        }
        for (Terminal &term : terms) {
            if (!term.process->waitForFinished(30000))
                term.process->kill();
        }

        // ---- figures ----
        std::vector<Sample> cards, store, alarms, collected, stored;
        int failedCards = 0, failedCompares = 0, failedCounters = 0, unannounced = 0;
        for (const auto &s : stations) {
            cards.insert(cards.end(), s->cards.begin(), s->cards.end());
            store.insert(store.end(), s->storeAndCompare.begin(), s->storeAndCompare.end());
            alarms.insert(alarms.end(), s->alarms.begin(), s->alarms.end());
            collected.insert(collected.end(), s->collected.begin(), s->collected.end());
            stored.insert(stored.end(), s->stored.begin(), s->stored.end());
            failedCards += s->failedCards;
            failedCompares += s->failedCompares;
            failedCounters += s->failedCounters;
            unannounced += s->hitsUnannounced;
        }
        std::vector<Sample> refreshes;
        int emptyRefreshes = 0, terminalsFailed = 0;
        for (const Terminal &term : terms) {
            QFile f(term.resultFile);
            if (term.process->exitCode() != 0 || !f.open(QIODevice::ReadOnly)) {
                ++terminalsFailed;
                continue;
            }
            for (const QByteArray &line : f.readAll().split('\n')) {
                const QList<QByteArray> w = line.split(' ');
                if (w.size() < 3)
                    continue;
                refreshes.push_back({w.at(0).toLongLong(), w.at(1).toDouble()});
                if (w.at(2) != "1" && w.at(0).toLongLong() >= from && w.at(0).toLongLong() < to)
                    ++emptyRefreshes;
            }
        }
        const double seconds = (to - from) / 1000.0;
        const std::vector<double> windowCards = within(cards, from, to);
        const long tick = sysconf(_SC_CLK_TCK);
        out << "  measured " << QString::number(seconds, 'f', 0) << " s, load " << loadBefore << " -> " << loadAfter
            << Qt::endl;
        out << "  cards/s " << QString::number(windowCards.size() / seconds, 'f', 1) << "; card "
            << medianP99(figuresOf(windowCards)) << "; store and compare "
            << medianP99(figuresOf(within(store, from, to))) << Qt::endl;
        out << "  alarm row to main window " << medianP99(figuresOf(within(alarms, from, to))) << Qt::endl;
        out << "  counters (client): collected counts " << medianP99(figuresOf(within(collected, from, to)))
            << ", stored persons " << medianP99(figuresOf(within(stored, from, to))) << Qt::endl;
        out << "  live query refresh (client) " << medianP99(figuresOf(within(refreshes, from, to))) << Qt::endl;
        // As the server's statistics have them: executing alone, without parsing the
        // statement text and without the commit.
        for (auto it = executed.cbegin(); it != executed.cend(); ++it) {
            out << "  server, executing: " << it.key() << " " << fmt(it.value().ms / std::max(1.0, it.value().calls))
                << " on average (max " << fmt(it.value().maxMs) << ", " << it.value().calls << ")" << Qt::endl;
        }
        if (sampler.samples > 0) {
            out << "  server, active statements sampled " << sampler.samples << " times (every " << WaitSampler::SampleMs
                << " ms or more; \"Client:ClientRead\" is a statement that ended while the sample was read), on average "
                   "and what they wait for:"
                << Qt::endl;
            for (auto kind = sampler.waits.cbegin(); kind != sampler.waits.cend(); ++kind) {
                std::vector<std::pair<int, QString>> byWait;
                int all = 0;
                for (auto w = kind.value().cbegin(); w != kind.value().cend(); ++w) {
                    byWait.push_back({w.value(), w.key()});
                    all += w.value();
                }
                std::sort(byWait.rbegin(), byWait.rend());
                QStringList shares;
                for (size_t i = 0; i < std::min<size_t>(5, byWait.size()); ++i)
                    shares << u"%1 %2%"_s.arg(byWait[i].second).arg(100.0 * byWait[i].first / all, 0, 'f', 0);
                out << "    " << kind.key() << ": " << QString::number(double(all) / sampler.samples, 'f', 2)
                    << " active; " << shares.join(u", "_s) << Qt::endl;
            }
        }
        {
            const double mb = (walAfter.bytes - walBefore.bytes) / 1048576.0;
            const double syncs = walAfter.syncs - walBefore.syncs;
            out << "  server WAL: " << QString::number(mb / seconds, 'f', 2) << " MB/s ("
                << QString::number((walAfter.fullPages - walBefore.fullPages) / seconds, 'f', 0) << " full pages/s), "
                << QString::number(syncs / seconds, 'f', 0) << " flushes/s of "
                << fmt((walAfter.syncMs - walBefore.syncMs) / std::max(1.0, syncs)) << " on average, writes "
                << fmt((walAfter.writeMs - walBefore.writeMs) / std::max(1.0, walAfter.writes - walBefore.writes))
                << ", WAL buffers full " << (walAfter.buffersFull - walBefore.buffersFull) << ", checkpoints "
                << (walAfter.checkpoints - walBefore.checkpoints) << Qt::endl;
        }
        if (!m_log.isEmpty() && m_o.statementLog) {
            QMap<QString, std::vector<double>> cardStatements;
            const QMap<QString, std::vector<double>> times = statementTimes(m_log, logFrom, logTo, &cardStatements);
            for (auto it = times.cbegin(); it != times.cend(); ++it) {
                out << "  server: " << (it.key().isEmpty() ? u"card statements"_s : it.key()) << " "
                    << medianP99(figuresOf(it.value())) << Qt::endl;
            }
            // The card's statements that cost the server most in all.
            std::vector<std::pair<double, QString>> costs;
            for (auto it = cardStatements.cbegin(); it != cardStatements.cend(); ++it)
                costs.push_back({std::accumulate(it.value().begin(), it.value().end(), 0.0), it.key()});
            std::sort(costs.rbegin(), costs.rend());
            for (size_t i = 0; i < std::min<size_t>(5, costs.size()); ++i) {
                out << "    " << QString::number(costs[i].first / 1000.0 / seconds, 'f', 3) << " s/s: "
                    << costs[i].second << " " << medianP99(figuresOf(cardStatements[costs[i].second])) << Qt::endl;
            }
        }
        if (m_postmaster > 0) {
            const double server = ticksBetween(serverBefore, serverAfter) / double(tick) / seconds;
            out << "  server CPU " << QString::number(server, 'f', 2) << " cores of " << QThread::idealThreadCount()
                << " (" << serverAfter.size() << " server processes); this benchmark "
                << QString::number((ownAfter - ownBefore) / double(tick) / seconds, 'f', 2) << " cores, its terminals "
                << QString::number((termsAfter - termsBefore) / double(tick) / seconds, 'f', 2) << " cores; "
                << memoryAfter << Qt::endl;
        }
        out << "  failed: cards not stored " << failedCards << ", comparisons " << failedCompares << ", counters "
            << failedCounters << ", hits not announced within 5 s " << unannounced << ", live query refreshes without rows "
            << emptyRefreshes << ", terminals " << terminalsFailed << Qt::endl;
    }

    Options m_o;
    StationPlan m_plan;
    int m_postmaster = 0;
    QString m_log;
};

QList<int> intList(const QString &text)
{
    QList<int> list;
    for (const QString &w : text.split(u',', Qt::SkipEmptyParts))
        list << w.trimmed().toInt();
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == u"--terminal"_s)
        return runTerminal(args.at(2), args.at(3).toInt(), args.at(4));
    Options o;
    const auto value = [&](const QString &name) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
    };
    const auto number = [&](const QString &name, qint64 fallback) {
        const QString v = value(name);
        return v.isEmpty() ? fallback : v.toLongLong();
    };
    if (!value(u"--stations"_s).isEmpty())
        o.stations = intList(value(u"--stations"_s));
    o.cardMs = int(number(u"--card-ms"_s, o.cardMs));
    o.hitEvery = int(number(u"--hit-every"_s, o.hitEvery));
    o.terminalEvery = int(number(u"--terminal-every"_s, o.terminalEvery));
    o.warmup = int(number(u"--warmup"_s, o.warmup));
    o.seconds = int(number(u"--seconds"_s, o.seconds));
    o.persons = number(u"--persons"_s, o.persons);
    o.pending = number(u"--pending"_s, o.pending);
    o.list = number(u"--list"_s, o.list);
    o.statDays = int(number(u"--stat-days"_s, o.statDays));
    o.statementLog = number(u"--statement-log"_s, 1) != 0;
    if (o.stations.isEmpty() || o.cardMs <= 0) {
        out << "nothing to run" << Qt::endl;
        return 2;
    }
    return Bench().run(o);
}
