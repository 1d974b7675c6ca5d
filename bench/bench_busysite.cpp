// The per-card cost at a busy site: a person table of the given size (the most recent persons
// with photo rows of real size), watch lists of a million rows each, years of alarm history,
// and one station collecting cards on it the way a site does.
//
//   bench_busysite [--persons N] [--list N] [--cards N] [--soak N] [--photos N]
//       --persons  rows in the person table (default 10000; 10000000 for a large site)
//       --list     rows in each watch list (default 1000000; at least 20)
//       --cards    cards per figure (default 500)
//       --soak     cards before the second memory figure (default 10000; 0 leaves it out)
//       --photos   the most recent persons given a card photo row of 20-40 KB of random
//                  bytes (default 200000)
//   The database is the one the database suites use: ORVO_TEST_DB=sqlite|pg, pg with the
//   cluster of ORVO_PG_HOST/PORT/USER (scripts/bench.sh starts one, with pg_stat_statements
//   loaded).
//
// The watch lists are generated so that a random row of the first tenth is on all three
// lists and a random row of the rest on one list only (the surveillance and fugitive lists
// hold the Base64 of the card number, as the peers deliver them). Every card below is drawn
// at random from those rows; a card with no hit from numbers on no list.
//
// Printed figures (on PostgreSQL each with the round trips per card beside it: the calls of
// every statement of the database counted by pg_stat_statements before and after the cards,
// divided by the cards; SQLite has no such count):
//   - the card photo's size (a noisy image of card size, as JPEG), the time to encode it (the
//     store does it for every card) and how many persons got a photo row;
//   - store and compare per card, TCardSave::Save timed whole (the id step, the person, its
//     photo, the day's count, every list looked up, the alarms written), the last id carried
//     from one card to the next as the station does: no hit, a hit on each list, a hit on all
//     three; median, p99 and the alarms written per card; then the statements of those cards
//     by server time (calls, mean, total);
//   - the whole card as the collection form does it, docked in the real main window with the
//     alarm polling thread and the pop-ups (closed within a second of showing, as an operator
//     would): from SaveLocalInfo() to cardSaved, every tenth card a hit on all three lists;
//     median and p99, and the longest time the window's thread did not answer a 1 ms beat
//     over the whole run (at least two of the form's 5-second counter refreshes in it) with
//     the processor time the thread had in it (little of it: the thread waited), the longest
//     such block apart from the beats a card was handed over or answered in, and the longest
//     with a pop-up shown, with one closed, and with none of these; the alarm rows written,
//     the pop-ups shown and closed, and the counters the form shows at the end;
//   - the counter statements by themselves (run on the form's counting thread) and the day
//     count and alarm poll statements in the form they had before and have now;
//   - an alarm row written until the main window is told by the alarm thread, at the
//     default interval;
//   - start -> login dialog: a fresh process of this program (--start-login <folder>) starts
//     the station as OrvoGate's main() does, in the bench's program folder on its database
//     (start-up form and thread, configuration), and says when the login dialog shows;
//     counted from the start of the process;
//   - resident memory idle and after the soak cards.
#include "AlarmPopupBase.h"
#include "CardInfo.h"
#include "CardSave.h"
#include "ConfigDataModule.h"
#include "DM_Report.h"
#include "DbAccess.h"
#include "DbConnect.h"
#include "DetectAlarmThread.h"
#include "Frm_Login.h"
#include "Frm_PersonCollect.h"
#include "InitThread.h"
#include "Main.h"
#include "OrvoStyle.h"
#include "ProgramStart.h"
#include "StationIdentity.h"
#include "ZarndesLib.h"
#include "LPersonInfo.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "SoundPlayer.h"
#include "StationFixture.h"
#include "StationMainParts.h"
#include "TestDb.h"
#include "VeskPublic.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

#include <sys/resource.h>
#include <time.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);

const QString Terminal = u"1016501000001"_s;

struct Figures {
    double median = 0, p99 = 0;
};

Figures figuresOf(std::vector<double> ms)
{
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.99)};
}

QString fmt(double ms) { return QString::number(ms, 'f', 2) + u" ms"_s; }

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What the calling thread had to wait for the disk for: page faults and blocks read.
qint64 threadMajorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_majflt;
}

qint64 threadBlocksRead()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_inblock;
}

qint64 residentKiB()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// A card photo as the reader gives it: the sensor's grain keeps its JPEG (at the quality the
// store writes it) at 20-40 KB. The noise is lowered until the JPEG fits; *jpegBytes is its
// size.
QImage cardPhoto(qsizetype *jpegBytes)
{
    const auto jpegSize = [](const QImage &image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        return bytes.size();
    };
    QImage best;
    for (const QSize size : {QSize(102, 126), QSize(204, 252), QSize(306, 378)}) {
        for (int amplitude = 255; amplitude >= 8; amplitude -= 8) {
            QRandomGenerator noise(7);
            QImage image(size, QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < size.width(); ++x) {
                    const int base = 60 + 120 * (x + y) / (size.width() + size.height());
                    const auto grain = [&] {
                        return std::clamp(base + int(noise.bounded(amplitude + 1)) - amplitude / 2, 0, 255);
                    };
                    line[x] = qRgb(grain(), grain(), grain());
                }
            }
            const qsizetype bytes = jpegSize(image);
            if (bytes <= 40 * 1024) {
                best = image;
                *jpegBytes = bytes;
                if (bytes >= 20 * 1024)
                    return image;
                break;   // too small at this size even with the most grain that fits
            }
        }
    }
    return best;
}

// The calls of every statement of the database, as pg_stat_statements counts them on the
// server, read on a connection of its own. Not counted on SQLite or when the server was
// started without the library.
class ServerStatements
{
public:
    ~ServerStatements()
    {
        m_db = QSqlDatabase();
        DbConnect::close(Name);
    }

    void open(const OrvoTest::TestDatabase &test, bool pg)
    {
        if (!pg)
            return;
        QString error;
        if (!DbConnect::open(Name, test.ownerTemplate, test.credential, &error)) {
            out << "round trips not counted: " << error << Qt::endl;
            return;
        }
        m_db = QSqlDatabase::database(Name, false);
        QSqlQuery q(m_db);
        if (!q.exec(u"CREATE EXTENSION IF NOT EXISTS pg_stat_statements"_s) || !q.exec(u"SELECT 1 FROM pg_stat_statements LIMIT 1"_s)) {
            out << "round trips not counted (start the server with shared_preload_libraries=pg_stat_statements): "
                << q.lastError().text() << Qt::endl;
            m_db = QSqlDatabase();
            return;
        }
        m_on = true;
    }

    // -1 when not counted.
    qint64 calls() const
    {
        if (!m_on)
            return -1;
        QSqlQuery q(m_db);
        if (!q.exec(u"SELECT COALESCE(SUM(calls),0) FROM pg_stat_statements WHERE dbid = "
                    "(SELECT oid FROM pg_database WHERE datname = current_database())"_s)
            || !q.next())
            return -1;
        return q.value(0).toLongLong();
    }

    // ", N round trips per card" (and whose) for the calls between two reads (the later read
    // counts the earlier one), "" when not counted.
    static QString perCard(qint64 before, qint64 after, qsizetype cards, const QString &whose = QString())
    {
        if (before < 0 || after < 0 || cards <= 0)
            return QString();
        return u", "_s + QString::number(double(after - before - 1) / double(cards), 'f', 2)
               + u" round trips per card"_s + whose;
    }

    void reset() const
    {
        if (m_on)
            QSqlQuery(m_db).exec(u"SELECT pg_stat_statements_reset()"_s);
    }

    // The statements of the database by server time since the last reset.
    void printSlowest(int count) const
    {
        if (!m_on)
            return;
        QSqlQuery q(m_db);
        q.prepare(u"SELECT calls,total_exec_time,mean_exec_time,regexp_replace(query,'\\s+',' ','g') "
                  "FROM pg_stat_statements WHERE dbid = (SELECT oid FROM pg_database WHERE datname = "
                  "current_database()) AND query NOT LIKE '%pg_stat_statements%' "
                  "ORDER BY total_exec_time DESC LIMIT ?"_s);
        q.addBindValue(count);
        if (!q.exec())
            return;
        out << "  slowest statements of those cards (server time):" << Qt::endl;
        while (q.next()) {
            out << "    " << q.value(0).toLongLong() << " calls, mean " << fmt(q.value(2).toDouble()) << ", total "
                << fmt(q.value(1).toDouble()) << ": " << q.value(3).toString().left(220) << Qt::endl;
        }
    }

private:
    static constexpr QLatin1StringView Name{"benchStatements"};
    QSqlDatabase m_db;
    bool m_on = false;
};

enum class Hit { None, Local, Surveillance, Fugitive, All };

class Bench : public OrvoTest::StationFixture
{
public:
    int run(qint64 persons, qint64 listRows, int cards, int soak, qint64 photos)
    {
        const bool pg = qEnvironmentVariable("ORVO_TEST_DB").trimmed().toLower() == u"pg"_s;
        listRows = std::max<qint64>(20, listRows);
        m_allRows = listRows / 10;
        m_listRows = listRows;
        out << "backend " << (pg ? "PostgreSQL" : "SQLite") << ", " << persons << " persons, " << listRows
            << " rows per watch list (" << m_allRows << " of them on all three), " << cards << " cards per figure"
            << Qt::endl;
        if (!createDatabase(true, true) || !makeProgramFolder()
            || !openStation({.identity = OrvoTest::identityOf(Terminal), .loadItems = true})) {
            out << fixtureError() << Qt::endl;
            return 1;
        }
        m_pg = pg;
        applySettings();
        m_statements.open(m_db, pg);

        QElapsedTimer t;
        t.start();
        if (!generate(persons, listRows, std::min(persons, photos)))
            return 1;
        out << "generated in " << QString::number(t.elapsed() / 1000.0, 'f', 1) << " s" << Qt::endl;

        qsizetype photoBytes = 0;
        m_photo = cardPhoto(&photoBytes);
        out << "card photo: " << m_photo.width() << " x " << m_photo.height() << ", JPEG "
            << QString::number(photoBytes / 1024.0, 'f', 1) << " KB, encoded (as every card's store does) in "
            << fmt(timed([&] {
                   QByteArray bytes;
                   QBuffer buffer(&bytes);
                   buffer.open(QIODevice::WriteOnly);
                   m_photo.save(&buffer, "JPG");
               }))
            << Qt::endl;
        m_lastPersonId = m_dm->TerminalNum() + QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s) + u"L01"_s;

        statements();
        storeAndCompare(cards);
        wholeCard(cards);
        applySettings();
        alarmToNotice(std::max(5, cards / 20));
        startToLogin(5);
        if (soak > 0)
            soakMemory(soak);
        QDir::setCurrent(QDir::tempPath());
        tearDownStation();
        return 0;
    }

private:
    // Every list compared, from the kept surveillance table, of every type.
    void applySettings()
    {
        m_cfg->OnlineCompareMode = u"0"_s;
        m_cfg->CompareFlags = u"YYY"_s;
        m_cfg->BKTypeFilter = u"@"_s;
    }

    // Values bound through the suites' helper; the generating statements (and ANALYZE,
    // which the server cannot prepare) run as they are.
    bool exec(const QString &sql, const QVariantList &binds = {})
    {
        if (!binds.isEmpty())
            return OrvoTest::execOn(m_dm->database().connectionName(), sql, binds);
        QSqlQuery q(m_dm->database());
        if (q.exec(sql))
            return true;
        out << "failed: " << sql.left(300) << ": " << q.lastError().text() << Qt::endl;
        return false;
    }

    // Numbers from..to as rows of column g, set-based on both backends.
    QString series(qint64 from, qint64 to) const
    {
        return m_pg ? u"generate_series(%1,%2) AS s(g)"_s.arg(from).arg(to)
                    : u"(WITH RECURSIVE c(g) AS (SELECT %1 UNION ALL SELECT g + 1 FROM c WHERE g < %2) "
                      "SELECT g FROM c) AS s"_s.arg(from).arg(to);
    }
    QString series(qint64 n) const { return series(1, n); }
    QString pad(const QString &expr, int width) const
    {
        return m_pg ? u"lpad((%1)::text,%2,'0')"_s.arg(expr).arg(width)
                    : u"printf('%0"_s + QString::number(width) + u"d',"_s + expr + u")"_s;
    }

    // The card number of list row g: the rows 1..m_allRows are on all three lists ("5..."),
    // the others on one list only (local "8...", surveillance "7...", fugitive "6...").
    static QString cardOf(QChar first, qint64 g) { return first + QString::number(g).rightJustified(17, u'0'); }
    QString listCardSql(char first) const
    {
        return u"CASE WHEN g <= %1 THEN '5' ELSE '%2' END || "_s.arg(m_allRows).arg(QLatin1Char(first))
               + pad(u"g"_s, 17);
    }

    QString cardFor(Hit hit)
    {
        const auto row = [this](qint64 from, qint64 to) {
            return std::uniform_int_distribution<qint64>(from, to)(m_random);
        };
        switch (hit) {
        case Hit::None: return cardOf(u'1', row(1, 99999999999999999));
        case Hit::Local: return cardOf(u'8', row(m_allRows + 1, m_listRows));
        case Hit::Surveillance: return cardOf(u'7', row(m_allRows + 1, m_listRows));
        case Hit::Fugitive: return cardOf(u'6', row(m_allRows + 1, m_listRows));
        case Hit::All: return cardOf(u'5', row(1, m_allRows));
        }
        return QString();
    }

    // Rows written from here through one prepared statement in one transaction (SQLite has
    // no Base64 and no random bytes in SQL).
    bool insertEach(const QString &sql, qint64 from, qint64 to, const std::function<QVariantList(qint64)> &values)
    {
        QSqlDatabase db = m_dm->database();
        db.transaction();
        QSqlQuery q(db);
        if (!q.prepare(sql)) {
            out << "failed: " << sql << ": " << q.lastError().text() << Qt::endl;
            db.rollback();
            return false;
        }
        for (qint64 g = from; g <= to; ++g) {
            const QVariantList row = values(g);
            for (int i = 0; i < row.size(); ++i)
                q.bindValue(i, row.at(i));
            if (!q.exec()) {
                out << "failed: " << sql << ": " << q.lastError().text() << Qt::endl;
                db.rollback();
                return false;
            }
        }
        return db.commit();
    }

    bool generate(qint64 persons, qint64 listRows, qint64 photos)
    {
        const auto step = [&](const char *what, const std::function<bool()> &run) {
            QElapsedTimer t;
            t.start();
            const bool ok = run();
            out << "  " << what << ": " << QString::number(t.elapsed() / 1000.0, 'f', 1) << " s" << Qt::endl;
            return ok;
        };
        const auto sqlStep = [&](const char *what, const QString &sql) { return step(what, [&] { return exec(sql); }); };
        // The station's statement time-out is for the counter; generating takes minutes.
        QString timeout;
        if (m_pg) {
            timeout = m_dm->GetScalarValue(u"SHOW statement_timeout"_s);
            exec(u"SET statement_timeout = 0"_s);
        }
        // Persons registered over the last years at this and nine other stations, all of
        // them still waiting for the upload (the counter the form shows).
        if (!sqlStep("persons", u"INSERT INTO T_LPerson (F_PersonId,F_Name,F_Name_PY,F_Sex,F_BirthDay,F_Nation,"
                                 "F_CardType,F_CardNum,F_Region,F_Address,F_OrderId,F_RegPerson,F_RegTime,F_IsUpload,"
                                 "F_CompanyNum,F_TerminalNum,F_Version,F_CollectType) SELECT 'B' || %1,"
                                 "'姓名' || %2,'XM','1','19800101','01','11','9' || %1,'110105','地址','O' || %1,"
                                 "'admin','2020' || %3 || '0900','0','C1','101650100000' || (g % 10),'1','0' FROM %4"_s
                                     .arg(pad(u"g"_s, 17), pad(u"g % 1000"_s, 4), pad(u"1 + g % 12"_s, 2) + u" || "_s
                                                                                      + pad(u"1 + g % 28"_s, 2),
                                          series(persons))))
            return false;
        // The card photos of the most recent persons: 20-40 KB of random bytes each, which
        // no compression shrinks.
        const qint64 firstPhoto = persons - photos + 1;
        const QString photoTime = u"20200101090000"_s;
        if (photos > 0) {
            bool randomBytes = m_pg && exec(u"CREATE EXTENSION IF NOT EXISTS pgcrypto"_s);
            const QString bytes = randomBytes ? u"(SELECT string_agg(gen_random_bytes(1024),''::bytea) "
                                                 "FROM generate_series(1,20 + g % 21))"_s
                                              : u"(SELECT decode(string_agg(md5(random()::text || k),''),'hex') "
                                                 "FROM generate_series(1,(20 + g % 21) * 64) AS r(k))"_s;
            const bool ok = step("person photos", [&] {
                if (m_pg)
                    return exec(u"INSERT INTO T_PersonPhoto (F_PersonId,F_PersonType,F_Photo,F_FLAG,F_Time) "
                                "SELECT 'B' || %1,'L',%2,'0','%3' FROM %4"_s
                                    .arg(pad(u"g"_s, 17), bytes, photoTime, series(firstPhoto, persons)));
                QRandomGenerator random(11);
                return insertEach(u"INSERT INTO T_PersonPhoto (F_PersonId,F_PersonType,F_Photo,F_FLAG,F_Time) "
                                  "VALUES (?,'L',?,'0',?)"_s,
                                  firstPhoto, persons, [&](qint64 g) {
                                      QByteArray photo((20 + g % 21) * 1024, Qt::Uninitialized);
                                      random.fillRange(reinterpret_cast<quint32 *>(photo.data()), photo.size() / 4);
                                      return QVariantList{QString(u"B"_s + QString::number(g).rightJustified(17, u'0')),
                                                          photo, photoTime};
                                  });
            });
            if (!ok)
                return false;
        }
        out << "  " << photos << " persons have a card photo row" << Qt::endl;
        if (!sqlStep("local list", u"INSERT INTO T_LKRY_JBXX (F_ID,F_Name,F_CardNum,F_Sex,F_Region,F_RYLB,F_AddTime,"
                                    "F_OperTime) SELECT 'LK' || %1,'名',%2,'1','110105','类','20240101000000',"
                                    "'20240101000000' FROM %3"_s.arg(pad(u"g"_s, 17), listCardSql('8'), series(listRows))))
            return false;
        // The peers deliver the card numbers of these two lists in Base64.
        const auto base64 = [&](char first) { return u"encode(convert_to(%1,'UTF8'),'base64')"_s.arg(listCardSql(first)); };
        const auto base64Of = [this](char first, qint64 g) {
            return TStrOper::EncodeBase64(cardOf(g <= m_allRows ? u'5' : QChar::fromLatin1(first), g));
        };
        const QString surveillance = u"INSERT INTO T_BKRY_JBXX (F_ID,F_NAME,F_CARDID,F_CARDID18,F_ISRELIEVE,"
                                     "F_DEADLINE,F_ZDRYLXDM,F_INPUTTIME) "_s;
        if (!step("surveillance list", [&] {
                if (m_pg)
                    return exec(surveillance + u"SELECT 'BK' || %1,'bmFtZQ==',%2,%2,'0','20991231','' || (g % 10),"
                                               "'MjAyNDAxMDE=' FROM %3"_s.arg(pad(u"g"_s, 17), base64('7'), series(listRows)));
                return insertEach(surveillance + u"VALUES (?,'bmFtZQ==',?,?,'0','20991231',?,'MjAyNDAxMDE=')"_s, 1,
                                  listRows, [&](qint64 g) {
                                      const QString b = base64Of('7', g);
                                      return QVariantList{QString(u"BK"_s + QString::number(g).rightJustified(17, u'0')), b, b,
                                                          QString::number(g % 10)};
                                  });
            }))
            return false;
        const QString fugitive = u"INSERT INTO T_ZTRY_JBXX (RYID,XM,SFZH,SFZH18,LASJ) "_s;
        if (!step("fugitive list", [&] {
                if (m_pg)
                    return exec(fugitive + u"SELECT 'ZT' || %1,'bmFtZQ==',%2,%2,'MjAyMzA2MDE=' FROM %3"_s.arg(
                                               pad(u"g"_s, 17), base64('6'), series(listRows)));
                return insertEach(fugitive + u"VALUES (?,'bmFtZQ==',?,?,'MjAyMzA2MDE=')"_s, 1, listRows,
                                  [&](qint64 g) {
                                      const QString b = base64Of('6', g);
                                      return QVariantList{QString(u"ZT"_s + QString::number(g).rightJustified(17, u'0')), b, b};
                                  });
            }))
            return false;
        // Alarm history: one alarm for every 20 persons on each alarm table, shown long
        // ago, and a thousand unshown rows of types without a pop-up at this station.
        const qint64 alarms = std::max<qint64>(1000, persons / 20);
        for (const QString &table : {u"T_AlarmInfo"_s, u"T_AlarmGWRY"_s}) {
            if (!sqlStep(table == u"T_AlarmInfo"_s ? "alarm history" : "nation alarm history",
                         u"INSERT INTO %1 (F_AlarmId,F_PersonId,F_Name,F_CardNum,F_TerminalNum,F_AlarmTime,"
                         "F_AlarmType,F_IsShow,F_IsDeal) SELECT 'H' || %2,'B' || %2,'名','9' || %2,"
                         "'101650100000' || (g % 10),'2021' || %3 || '120000',"
                         "CASE WHEN g <= 1000 THEN '09' ELSE '01' END,"
                         "CASE WHEN g <= 1000 THEN '0' ELSE '1' END,'1' FROM %4"_s
                             .arg(table, pad(u"g"_s, 17),
                                  pad(u"1 + g % 12"_s, 2) + u" || "_s + pad(u"1 + g % 28"_s, 2), series(alarms))))
                return false;
        }
        // A site that has run for years has its tables vacuumed: no vacuum of the fresh rows
        // runs into the figures.
        const bool analysed = sqlStep("statistics", m_pg ? u"VACUUM ANALYZE"_s : u"ANALYZE"_s);
        if (m_pg)
            exec(u"SET statement_timeout = '%1'"_s.arg(timeout));   // the server's own answer
        return analysed;
    }

    // Median of five runs of one statement or helper.
    template<typename F>
    static double timed(F f)
    {
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            f();
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        return figuresOf(ms).median;
    }

    void statements()
    {
        qint64 stored = 0, byType[10];
        out << "counters by themselves (off the window's thread now): stored persons "
            << fmt(timed([&] { m_dm->GetStoredPersonCount(&stored); })) << ", list counts "
            << fmt(timed([&] {
                   m_dm->GetFugitiveListCount();
                   m_dm->GetSurveillanceCounts(byType);
               }))
            << ", collected today and in all " << fmt(timed([&] {
                   QString today, total;
                   m_dm->GetCollectedCounts(&today, &total);
               }))
            << Qt::endl;
        const QString today = QDate::currentDate().toString(u"yyyyMMdd"_s);
        out << "nation/region day count: as a text pattern "
            << fmt(timed([&] {
                   m_dm->GetScalarValue(u"SELECT COUNT(DISTINCT F_CARDNUM) FROM T_ALARMGWRY WHERE F_AlarmTime LIKE ?"_s,
                                        QVariantList{QString(today + u"%"_s)});
               }))
            << ", as a range (now) " << fmt(timed([&] { m_dm->GetHighRiskAlarmCountToday(); })) << Qt::endl;
        const auto poll = [&](const QString &sql) {
            return fmt(timed([&] { m_dm->GetRecordCount(sql, QVariantList{Terminal}); }));
        };
        out << "alarm poll: every unshown row "
            << poll(u"SELECT F_AlarmId,F_AlarmType FROM T_AlarmInfo WHERE F_IsShow = '0' AND F_TerminalNum = ? "
                    "ORDER BY F_AlarmTime,F_AlarmId"_s)
            << ", only rows it can announce (now) "
            << poll(u"SELECT F_AlarmId,F_AlarmType FROM T_AlarmInfo WHERE F_IsShow = '0' AND F_AlarmType IN "
                    "('01','02','03') AND F_TerminalNum = ? ORDER BY F_AlarmTime,F_AlarmId"_s)
            << Qt::endl;
    }

    // The job the collection form hands over for a card read.
    TCardJob jobFor(const QString &cardNum) const
    {
        TCardJob job;
        TLPersonInfo &p = job.Person;
        p.Name = u"张伟"_s;
        p.Name_PY = u"ZW"_s;
        p.Sex = u"1"_s;
        p.Nation = u"汉族"_s;
        p.BirthDay = u"19800101"_s;
        p.CardType = u"11"_s;
        p.CollectType = u"0"_s;
        p.CardNum = cardNum;
        p.Region = u"北京市东城区"_s;
        p.Address = u"北京市东城区东华门大街12号"_s;
        p.RegPerson = u"admin"_s;
        p.RegTime = QDateTime::currentDateTime().toString(u"yyyyMMddHHmm"_s);
        p.IsUpload = u"0"_s;
        p.CompanyNum = m_dm->StationIdentity.CustomerId;
        p.TerminalNum = Terminal;
        p.Version = u"1"_s;
        job.Photo = m_photo;
        job.ExePath = exePath();
        job.TerminalNum = m_dm->TerminalNum();
        job.LastPersonId = m_lastPersonId;
        job.Settings = TCompareSettings::fromStation();
        return job;
    }

    // What no card can go below on this server: a round trip, and one row holding the card's
    // photo with its commit (the write the server waits on its disk for), sent as the card
    // sends it.
    void serverFloor(QSqlDatabase db, int cards)
    {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        m_photo.save(&buffer, "JPG");
        if (!DbAccess::execute(db, u"CREATE TABLE Bench_Floor (F_Id VARCHAR(20), F_Photo BYTEA)"_s))
            return;
        std::vector<double> trip, row;
        for (int i = 0; i < cards; ++i) {
            QElapsedTimer t;
            t.start();
            DbAccess::scalar(db, u"SELECT CAST(? AS INTEGER)"_s, QVariantList{i});
            trip.push_back(t.nsecsElapsed() / 1e6);
            t.start();
            DbAccess::execute(db, u"INSERT INTO Bench_Floor (F_Id,F_Photo) VALUES (?,?)"_s,
                              QVariantList{QString::number(i), jpeg});
            row.push_back(t.nsecsElapsed() / 1e6);
        }
        DbAccess::execute(db, u"DROP TABLE Bench_Floor"_s);
        const Figures a = figuresOf(trip), b = figuresOf(row);
        out << "  floor on this server: a round trip " << fmt(a.median) << " (p99 " << fmt(a.p99)
            << "); a row with the card's photo, committed, " << fmt(b.median) << " (p99 " << fmt(b.p99) << ")"
            << Qt::endl;
    }

    qint64 alarmRows() { return m_dm->GetScalarValue(u"SELECT COUNT(*) FROM T_AlarmInfo"_s).toLongLong(); }

    void storeAndCompare(int cards)
    {
        out << "store and compare per card (TCardSave::Save, the id step inside; nation/region scheme "
            << (m_cfg->NationScheme.isEmpty() ? u"none"_s : u'"' + m_cfg->NationScheme + u'"') << "):" << Qt::endl;
        QSqlDatabase db = m_dm->database();
        if (m_pg)
            serverFloor(db, cards);
        // The connection's first card reads the code tables and the column widths once.
        m_lastPersonId = TCardSave::Save(db, jobFor(cardFor(Hit::None))).PersonId;
        m_statements.reset();
        const std::pair<const char *, Hit> kinds[] = {{"no hit", Hit::None},
                                                     {"local list hit", Hit::Local},
                                                     {"surveillance list hit", Hit::Surveillance},
                                                     {"fugitive list hit", Hit::Fugitive},
                                                     {"hit on all three lists", Hit::All}};
        for (const auto &[name, hit] : kinds) {
            std::vector<double> ms;
            const qint64 alarmsBefore = alarmRows();
            const qint64 before = m_statements.calls();
            for (int i = 0; i < cards; ++i) {
                const TCardJob job = jobFor(cardFor(hit));
                QElapsedTimer t;
                t.start();
                const TCardOutcome outcome = TCardSave::Save(db, job);
                ms.push_back(t.nsecsElapsed() / 1e6);
                if (!outcome.Stored || outcome.CompareFailed) {
                    out << "  " << name << ": card " << job.Person.CardNum << " was "
                        << (outcome.Stored ? "not compared" : "not stored") << Qt::endl;
                    return;
                }
                m_lastPersonId = outcome.PersonId;
            }
            const qint64 after = m_statements.calls();
            const double alarms = double(alarmRows() - alarmsBefore) / cards;
            const Figures f = figuresOf(ms);
            out << "  " << name << ": median " << fmt(f.median) << ", p99 " << fmt(f.p99)
                << ServerStatements::perCard(before, after, cards) << ", " << QString::number(alarms, 'f', 2)
                << " alarms per card" << Qt::endl;
        }
        m_statements.printSlowest(8);
    }

    void fillForm(TFrm_PersonCollect *form, const QString &card)
    {
        form->Ed_LIDCard->setText(card);
        form->Ed_Name->setText(u"张伟"_s);
        form->Rbt_LNan->setChecked(true);
        form->MEd_LBirthDay->setText(u"1980-01-01"_s);
        form->Ed_Nation->setText(u"汉族"_s);
        form->Ed_Region->setText(u"北京市东城区"_s);
        form->ME_Address->setPlainText(u"北京市东城区东华门大街12号"_s);
        form->Img_LPhoto->setPixmap(QPixmap::fromImage(m_photo));
    }

    // Hands `cards` cards to the form one after the other, each 20 ms after the answer of
    // the one before, for at least minimumMs, waiting for the answers in the event loop.
    // Every tenth card is on all three lists. onCard(ms) gets the time from hand-over to
    // cardSaved. False when a card was not stored or not compared, or not answered in 30 s.
    bool handCards(TFrm_PersonCollect *form, int cards, int minimumMs, const std::function<void(double)> &onCard,
                   const std::function<void()> &onHandOver = {})
    {
        QEventLoop loop;
        QDeadlineTimer minimum(minimumMs);
        QElapsedTimer handed;
        int done = 0;
        bool ok = true;
        const auto handOver = [&] {
            if (!ok || (done >= cards && minimum.hasExpired())) {
                loop.quit();
                return;
            }
            fillForm(form, cardFor(done % 10 == 9 ? Hit::All : Hit::None));
            handed.start();
            form->SaveLocalInfo();
            if (onHandOver)
                onHandOver();
        };
        QTimer next;
        next.setSingleShot(true);
        next.setInterval(20);
        QObject::connect(&next, &QTimer::timeout, handOver);
        QTimer watchdog;
        watchdog.setInterval(30000);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            out << "  a card was not answered within 30 s" << Qt::endl;
            ok = false;
            loop.quit();
        });
        const QMetaObject::Connection saved = QObject::connect(
            form, &TFrm_PersonCollect::cardSaved, [&](const TFrm_PersonCollect::SaveResult &result) {
                onCard(handed.nsecsElapsed() / 1e6);
                if (!result.stored || result.compareFailed) {
                    out << "  card " << form->Ed_LIDCard->text() << ": " << form->Lb_ErrorTip->text() << Qt::endl;
                    ok = false;
                }
                ++done;
                watchdog.start();
                next.start();
            });
        watchdog.start();
        QTimer::singleShot(0, handOver);
        loop.exec();
        QObject::disconnect(saved);
        return ok;
    }

    // The whole card in the real main window: its collection form, its alarm thread and
    // its pop-ups. The operator works without the reader (the cards come from here).
    void wholeCard(int cards)
    {
        TMainParts parts = OrvoTest::stationMainParts(m_cfg);
        parts.loadConfig = [load = parts.loadConfig, this] {
            if (!load())
                return false;
            applySettings();
            return true;
        };
        parts.loginSystem = [login = parts.loginSystem, this](TFrm_Main &main) {
            const bool ok = login(main);
            m_cfg->UserInfo.IsAdmin = 1;
            return ok;
        };
        auto main = std::make_unique<TFrm_Main>(std::move(parts));
        if (!main->FormCreate()) {
            out << "whole card: the main window did not start" << Qt::endl;
            return;
        }
        main->resize(1280, 800);
        main->show();
        QDeadlineTimer started(10000);
        while (!(main->collectForm() && main->alarmThread() && main->alarmThread()->isRunning())
               && !started.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        auto *form = qobject_cast<TFrm_PersonCollect *>(main->collectForm());
        if (!form) {
            out << "whole card: no collection form in the main window" << Qt::endl;
            return;
        }
        QCoreApplication::processEvents();

        QElapsedTimer clock;
        clock.start();
        // The longest gap between two beats, by what happened in it: a card handed over or
        // answered, a pop-up shown, a pop-up closed, or none of these (the counters, the
        // rest of the window). "Apart from the cards" is the longest gap with no card in it.
        enum : unsigned { Card = 1, PopupShown = 2, PopupClosed = 4 };
        unsigned inGap = 0;
        qint64 lastBeat = clock.nsecsElapsed(), longest = 0, longestBesideCards = 0;
        qint64 longestWith[8] = {};
        // The processor time the thread had in the longest gap: little of it means it waited
        // (on the database, or for a processor on a loaded machine) rather than computed.
        qint64 lastBeatCpu = threadCpuNs(), longestCpu = 0;
        // Page faults that read the disk in the longest gap: code or data of the program
        // that the page cache had given up.
        qint64 lastBeatFaults = threadMajorFaults(), longestFaults = 0;
        qint64 lastBeatBlocks = threadBlocksRead(), longestBlocks = 0;
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            const qint64 faults = threadMajorFaults();
            const qint64 blocks = threadBlocksRead();
            if (now - lastBeat > longest) {
                longest = now - lastBeat;
                longestCpu = cpu - lastBeatCpu;
                longestFaults = faults - lastBeatFaults;
                longestBlocks = blocks - lastBeatBlocks;
            }
            lastBeatCpu = cpu;
            lastBeatFaults = faults;
            lastBeatBlocks = blocks;
            if (!(inGap & Card))
                longestBesideCards = std::max(longestBesideCards, now - lastBeat);
            longestWith[inGap] = std::max(longestWith[inGap], now - lastBeat);
            inGap = 0;
            lastBeat = now;
        });
        struct PopupWatch : QObject {
            unsigned *inGap;
            int shown = 0;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Show && qobject_cast<TAlarmPopupBase *>(o)) {
                    *inGap |= PopupShown;
                    ++shown;
                }
                return false;
            }
        } popupWatch;
        popupWatch.inGap = &inGap;
        qApp->installEventFilter(&popupWatch);
        // The operator closes each pop-up within a second or so of its showing.
        // Counted, not collected: a pop-up released makes room for the next at its address.
        int popupsClosed = 0;
        QTimer operatorHand;
        operatorHand.setInterval(1000);
        QObject::connect(&operatorHand, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *popup = qobject_cast<TAlarmPopupBase *>(w); popup && popup->isVisible()) {
                    popup->Lb_CloseClick();
                    inGap |= PopupClosed;
                    ++popupsClosed;
                }
            }
        });
        const QMetaObject::Connection handedOver =
            QObject::connect(form, &TFrm_PersonCollect::cardSaved, [&] { inGap |= Card; });

        const qint64 alarmsBefore = alarmRows();
        const qint64 before = m_statements.calls();
        std::vector<double> ms;
        // The beats count from here: the counts above are the benchmark's own statements
        // (at 10 million persons the alarm count alone takes a few hundred milliseconds).
        lastBeat = clock.nsecsElapsed();
        lastBeatCpu = threadCpuNs();
        lastBeatFaults = threadMajorFaults();
        lastBeatBlocks = threadBlocksRead();
        beat.start();
        operatorHand.start();
        // At least two of the form's 5-second counter refreshes fall into the run.
        const bool ok = handCards(form, cards, 11000, [&](double cardMs) { ms.push_back(cardMs); },
                                  [&] { inGap |= Card; });
        // The last alarms announced and their pop-ups closed.
        QDeadlineTimer drain(3000);
        while (!drain.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        beat.stop();
        operatorHand.stop();
        qApp->removeEventFilter(&popupWatch);
        const auto longestOf = [&](auto with) {
            qint64 gap = 0;
            for (unsigned flags = 0; flags < 8; ++flags) {
                if (with(flags))
                    gap = std::max(gap, longestWith[flags]);
            }
            return fmt(gap / 1e6);
        };
        const qint64 after = m_statements.calls();
        QObject::disconnect(handedOver);
        const Figures f = figuresOf(ms);
        out << "whole card (every tenth a hit on three lists), " << ms.size() << " cards: median " << fmt(f.median)
            << ", p99 " << fmt(f.p99) << ServerStatements::perCard(before, after, qsizetype(ms.size()), u" (all threads)"_s)
            << "; window's thread blocked at most " << fmt(longest / 1e6) << " (" << fmt(longestCpu / 1e6)
            << " of it on the processor, " << longestFaults << " page faults and " << longestBlocks
            << " blocks read from the disk)"
            << ", apart from the cards themselves " << fmt(longestBesideCards / 1e6) << (ok ? "" : " (a card failed)")
            << Qt::endl;
        out << "  longest block with a pop-up shown " << longestOf([](unsigned f) { return f & PopupShown; })
            << " (without a card in it " << longestOf([](unsigned f) { return (f & PopupShown) && !(f & Card); })
            << ")"
            << ", with one closed " << longestOf([](unsigned f) { return f & PopupClosed; })
            << ", with neither nor a card " << longestOf([](unsigned f) { return f == 0; }) << Qt::endl;
        out << "  " << alarmRows() - alarmsBefore << " alarm rows written, " << popupWatch.shown
            << " pop-ups shown, " << popupsClosed << " closed; counters shown: today " << form->Lb_DayCountPerson->text() << ", stored "
            << form->Lb_NotUploadPerson->text() << ", lists " << form->Lb_BKNum->text() << Qt::endl;

        TVeskPublic::SetNextAnswer(QMessageBox::Yes);
        if (!main->FormClose())
            out << "  the main window did not close" << Qt::endl;
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        reopenStation();
    }

    // A main window closed, or an alarm thread stopped, leaves the station closing and the
    // blocking sends released: the next part of the run starts as a fresh station would.
    void reopenStation()
    {
        m_dm->MainFormHandle.store(0);
        m_dm->IsClosing = false;
        Win::AbortBlockingSends(false);
    }

    void alarmToNotice(int alarms)
    {
        std::atomic<qint64> noticedAt{0};
        QElapsedTimer clock;
        clock.start();
        Win::MessageWindow window([&](uint msg, Win::WPARAM, Win::LPARAM) -> Win::LRESULT {
            if (msg == OrvoMsg::WM_ALARM_NOTIFY) {
                if (noticedAt.load() == 0)
                    noticedAt.store(clock.nsecsElapsed());
                // The pop-up marks the row shown.
                exec(u"UPDATE T_AlarmInfo SET F_IsShow = '1' WHERE F_IsShow = '0' AND F_AlarmType = '01' "
                     "AND F_TerminalNum = ?"_s,
                     {Terminal});
            }
            return 0;
        });
        // Nothing left over from the cards is announced in between.
        exec(u"UPDATE T_AlarmInfo SET F_IsShow = '1' WHERE F_IsShow = '0' AND F_TerminalNum = ?"_s, {Terminal});
        m_dm->MainFormHandle.store(window.handle());
        m_cfg->AlarmInterval = 0;   // the default interval
        TDetectAlarmThread thread(Terminal);
        QThread::msleep(300);
        std::vector<double> ms;
        for (int i = 0; i < alarms; ++i) {
            // Written at a random moment of the interval.
            QThread::msleep(50 + (i * 137) % 500);
            noticedAt.store(0);
            const qint64 written = clock.nsecsElapsed();
            exec(u"INSERT INTO T_AlarmInfo (F_AlarmId,F_AlarmType,F_IsShow,F_TerminalNum,F_AlarmTime) "
                 "VALUES (?,'01','0',?,?)"_s,
                 {u"BENCHALARM%1"_s.arg(i), Terminal, QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s)});
            QDeadlineTimer deadline(5000);
            while (noticedAt.load() == 0 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (noticedAt.load() == 0) {
                out << "alarm was not announced within 5 s" << Qt::endl;
                break;
            }
            ms.push_back((noticedAt.load() - written) / 1e6);
        }
        thread.Stop(5000);
        reopenStation();
        const Figures f = figuresOf(ms);
        out << "alarm row written -> main window told (default interval), " << ms.size() << " alarms: median "
            << fmt(f.median) << ", p99 " << fmt(f.p99) << Qt::endl;
    }

    // The station started afresh in this program folder, as many times as asked: the time
    // from starting the process until its login dialog shows.
    void startToLogin(int starts)
    {
        TStationIdentity identity = m_dm->StationIdentity;
        identity.ReaderType = u"0"_s;
        QString error;
        if (!StationIdentityStore::write(StationIdentityStore::defaultPath(exePath()), identity, &error)) {
            out << "start -> login dialog: " << error << Qt::endl;
            return;
        }
        std::vector<double> ms;
        for (int i = 0; i < starts; ++i) {
            QProcess station;
            station.setProgram(QCoreApplication::applicationFilePath());
            station.setArguments({u"--start-login"_s, exePath()});
            station.setWorkingDirectory(exePath());
            QElapsedTimer t;
            t.start();
            station.start();
            QByteArray said;
            while (!said.contains("login shown") && station.state() != QProcess::NotRunning
                   && t.elapsed() < 60000) {
                station.waitForReadyRead(50);
                said += station.readAllStandardOutput();
            }
            const double elapsed = t.nsecsElapsed() / 1e6;
            station.waitForFinished(10000);
            if (!said.contains("login shown")) {
                out << "start -> login dialog: the login did not show (exit " << station.exitCode() << ", "
                    << (station.exitStatus() == QProcess::CrashExit ? "crashed" : "ended") << "): " << said.trimmed()
                    << station.readAllStandardError().right(500) << Qt::endl;
                return;
            }
            ms.push_back(elapsed);
        }
        const Figures f = figuresOf(ms);
        out << "start -> login dialog, " << ms.size() << " starts: median " << fmt(f.median) << ", longest "
            << fmt(*std::max_element(ms.begin(), ms.end())) << Qt::endl;
    }

    void soakMemory(int cards)
    {
        auto *form = new TFrm_PersonCollect;
        m_cfg->UserInfo.IsAdmin = 1;   // no reader thread: the cards come from here
        form->show();
        QCoreApplication::processEvents();
        const qint64 idle = residentKiB();
        const bool ok = handCards(form, cards, 0, [](double) {});
        out << "resident memory: idle " << idle / 1024 << " MiB, after " << cards << " cards "
            << residentKiB() / 1024 << " MiB" << (ok ? "" : " (a card failed)") << Qt::endl;
        delete form;
    }

    bool m_pg = false;
    qint64 m_listRows = 0;
    qint64 m_allRows = 0;
    QImage m_photo;
    QString m_lastPersonId;   // carried from card to card as the station does
    std::mt19937_64 m_random{2026};
    ServerStatements m_statements;
};

qint64 argValue(const QStringList &args, const QString &name, qint64 fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toLongLong() : fallback;
}

// The station program's start as OrvoGate's main() makes it, in the given program folder,
// until its login dialog shows; then the process ends at once.
int startStationUntilLogin(QApplication &app, const QString &folder)
{
    ProgramStart::LoadQtTranslations(&app);
    TSysOper::SetExePath(folder);
    TSysOper::SetProgramProfile(TProgramProfile::orvoGate());
    ProgramStart::LoadDesKey(u"Config/Config.ini"_s, ZarndesLib::kDefaultDesKeyText);
    QCoreApplication::setApplicationName(TFrm_Main::ApplicationTitle());
    OrvoStyle::Apply(&app);
    TInitThread::SetKitFolders(&TCardKitEnv::KitFolder, &TCardKitEnv::LicenceFolder);

    struct LoginWatch : QObject {
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show && qobject_cast<TFrm_Login *>(o)) {
                std::fputs("login shown\n", stdout);
                std::fflush(stdout);
                std::_Exit(0);
            }
            return false;
        }
    } watch;
    app.installEventFilter(&watch);

    auto dmMain = std::make_unique<TDM_Main>();
    auto dmConfig = std::make_unique<TDM_Config>(dmMain.get());
    auto dmReport = std::make_unique<TReport_DM>();
    auto mainForm = std::make_unique<TFrm_Main>();
    if (!mainForm->FormCreate()) {
        std::fputs("the station did not start\n", stdout);
        return 1;
    }
    mainForm->showMaximized();
    app.exec();
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes on every pop-up raised would bury the figures.
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (!message.startsWith(u"This plugin does not support"_s))
                previous(type, context, message);
        });
    QApplication app(argc, argv);
    if (const QStringList args = app.arguments(); args.size() == 3 && args.at(1) == u"--start-login"_s)
        return startStationUntilLogin(app, args.at(2));
    Orvo::SoundPlayer::instance().setAudioOutputEnabled(false);
    const QStringList args = app.arguments();
    return Bench().run(argValue(args, u"--persons"_s, 10000), argValue(args, u"--list"_s, 1000000),
                       int(argValue(args, u"--cards"_s, 500)), int(argValue(args, u"--soak"_s, 10000)),
                       argValue(args, u"--photos"_s, 200000));
}
