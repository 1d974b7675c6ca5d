// The per-card cost at a busy site: a person table of the given size, watch lists of a
// million rows each, years of alarm history, and one station collecting cards on it.
//
//   bench_busysite [--persons N] [--list N] [--cards N] [--soak N]
//       --persons  rows in the person table (default 10000; 10000000 for a large site)
//       --list     rows in each watch list (default 1000000)
//       --cards    cards per figure (default 200)
//       --soak     cards before the second memory figure (default 10000; 0 leaves it out)
//   The database is the one the database suites use: ORVO_TEST_DB=sqlite|pg, pg with the
//   cluster of ORVO_PG_HOST/PORT/USER (scripts/bench.sh starts one).
//
// Printed figures:
//   - store and compare per card (the person row, its photo, every list looked up and the
//     alarms written): no hit, a hit on each list, a hit on all three; median and p99;
//   - the whole card as the collection form does it (store, compare, counters, look-ups):
//     median and p99, and the longest time the window's thread did not answer its events
//     (the form's 5-second counter refresh included), also apart from the cards themselves;
//   - the counter statements by themselves (now run on the form's counting thread) and
//     the day count and alarm poll statements in the form they had before and have now;
//   - an alarm row written until the main window is told by the alarm thread, at the
//     default interval;
//   - start -> login dialog: a fresh process of this program (--start-login <folder>) starts
//     the station as OrvoGate's main() does, in the bench's program folder on its database
//     (start-up form and thread, configuration), and says when the login dialog shows;
//     counted from the start of the process;
//   - resident memory idle and after the soak cards.
#include "CardInfo.h"
#include "ConfigDataModule.h"
#include "DM_Report.h"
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
#include "LPersonOper.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "SoundPlayer.h"
#include "StationFixture.h"
#include "TestDb.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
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
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);

const QString Terminal = u"1016501000001"_s;
const QString NoHit = u"110101198001010010"_s;
const QString HitLocal = u"11010519920315002X"_s;      // the demo local list
const QString HitSurveil = u"440306197508080011"_s;     // added to the surveillance list only
const QString HitFugitive = u"320102198811200049"_s;    // the demo fugitive list
const QString HitAll = u"440306197508080039"_s;         // the demo surveillance row, added to the other two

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

class Bench : public OrvoTest::StationFixture
{
public:
    int run(qint64 persons, qint64 listRows, int cards, int soak)
    {
        const bool pg = qEnvironmentVariable("ORVO_TEST_DB").trimmed().toLower() == u"pg"_s;
        out << "backend " << (pg ? "PostgreSQL" : "SQLite") << ", " << persons << " persons, " << listRows
            << " rows per watch list, " << cards << " cards per figure" << Qt::endl;
        if (!createDatabase(true, true) || !makeProgramFolder()
            || !openStation({.identity = OrvoTest::identityOf(Terminal), .loadItems = true})) {
            out << fixtureError() << Qt::endl;
            return 1;
        }
        m_pg = pg;
        m_cfg->OnlineCompareMode = u"0"_s;
        m_cfg->CompareFlags = u"YYY"_s;

        QElapsedTimer t;
        t.start();
        if (!generate(persons, listRows))
            return 1;
        out << "generated in " << QString::number(t.elapsed() / 1000.0, 'f', 1) << " s" << Qt::endl;

        QImage photo(102, 126, QImage::Format_RGB888);
        photo.fill(Qt::darkCyan);
        m_photo = exePath() + u"bench-photo.jpg"_s;
        photo.save(m_photo, "JPG");

        statements();
        storeAndCompare(cards);
        wholeCard(cards, QPixmap::fromImage(photo));
        alarmToNotice(std::max(5, cards / 20));
        startToLogin(5);
        if (soak > 0)
            soakMemory(soak, QPixmap::fromImage(photo));
        QDir::setCurrent(QDir::tempPath());
        tearDownStation();
        return 0;
    }

private:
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

    // Numbers 1..n as rows of column g, set-based on both backends.
    QString series(qint64 n) const
    {
        return m_pg ? u"generate_series(1,%1) AS s(g)"_s.arg(n)
                    : u"(WITH RECURSIVE c(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM c WHERE g < %1) "
                      "SELECT g FROM c) AS s"_s.arg(n);
    }
    QString pad(const QString &expr, int width) const
    {
        return m_pg ? u"lpad((%1)::text,%2,'0')"_s.arg(expr).arg(width)
                    : u"printf('%0"_s + QString::number(width) + u"d',"_s + expr + u")"_s;
    }

    bool generate(qint64 persons, qint64 listRows)
    {
        const auto step = [&](const char *what, const QString &sql) {
            QElapsedTimer t;
            t.start();
            const bool ok = exec(sql);
            out << "  " << what << ": " << QString::number(t.elapsed() / 1000.0, 'f', 1) << " s" << Qt::endl;
            return ok;
        };
        // The station's statement time-out is for the counter; generating takes minutes.
        QString timeout;
        if (m_pg) {
            timeout = m_dm->GetScalarValue(u"SHOW statement_timeout"_s);
            exec(u"SET statement_timeout = 0"_s);
        }
        // Persons registered over the last years at this and nine other stations, all of
        // them still waiting for the upload (the counter the form shows).
        if (!step("persons", u"INSERT INTO T_LPerson (F_PersonId,F_Name,F_Name_PY,F_Sex,F_BirthDay,F_Nation,"
                              "F_CardType,F_CardNum,F_Region,F_Address,F_OrderId,F_RegPerson,F_RegTime,F_IsUpload,"
                              "F_CompanyNum,F_TerminalNum,F_Version,F_CollectType) SELECT 'B' || %1,"
                              "'姓名' || %2,'XM','1','19800101','01','11','9' || %1,'110105','地址','O' || %1,"
                              "'admin','2020' || %3 || '0900','0','C1','101650100000' || (g % 10),'1','0' FROM %4"_s
                                  .arg(pad(u"g"_s, 17), pad(u"g % 1000"_s, 4), pad(u"1 + g % 12"_s, 2) + u" || "_s
                                                                                   + pad(u"1 + g % 28"_s, 2),
                                       series(persons))))
            return false;
        if (!step("local list", u"INSERT INTO T_LKRY_JBXX (F_ID,F_Name,F_CardNum,F_Sex,F_Region,F_RYLB,F_AddTime,"
                                 "F_OperTime) SELECT 'LK' || %1,'名','8' || %1,'1','110105','类','20240101000000',"
                                 "'20240101000000' FROM %2"_s.arg(pad(u"g"_s, 17), series(listRows))))
            return false;
        if (!step("surveillance list",
                  u"INSERT INTO T_BKRY_JBXX (F_ID,F_NAME,F_CARDID,F_CARDID18,F_ISRELIEVE,F_DEADLINE,F_ZDRYLXDM,"
                  "F_INPUTTIME) SELECT 'BK' || %1,'bmFtZQ==','7' || %1,'7' || %1,'0','20991231',"
                  "'' || (g % 10),'MjAyNDAxMDE=' FROM %2"_s.arg(pad(u"g"_s, 17), series(listRows))))
            return false;
        if (!step("fugitive list", u"INSERT INTO T_ZTRY_JBXX (RYID,XM,SFZH,SFZH18,LASJ) SELECT 'ZT' || %1,"
                                    "'bmFtZQ==','6' || %1,'6' || %1,'MjAyMzA2MDE=' FROM %2"_s
                                        .arg(pad(u"g"_s, 17), series(listRows))))
            return false;
        // Alarm history: one alarm for every 20 persons on each alarm table, shown long
        // ago, and a thousand unshown rows of types without a pop-up at this station.
        const qint64 alarms = std::max<qint64>(1000, persons / 20);
        for (const QString &table : {u"T_AlarmInfo"_s, u"T_AlarmGWRY"_s}) {
            if (!step(table == u"T_AlarmInfo"_s ? "alarm history" : "nation alarm history",
                      u"INSERT INTO %1 (F_AlarmId,F_PersonId,F_Name,F_CardNum,F_TerminalNum,F_AlarmTime,"
                      "F_AlarmType,F_IsShow,F_IsDeal) SELECT 'H' || %2,'B' || %2,'名','9' || %2,"
                      "'101650100000' || (g % 10),'2021' || %3 || '120000',"
                      "CASE WHEN g <= 1000 THEN '09' ELSE '01' END,"
                      "CASE WHEN g <= 1000 THEN '0' ELSE '1' END,'1' FROM %4"_s
                          .arg(table, pad(u"g"_s, 17), pad(u"1 + g % 12"_s, 2) + u" || "_s + pad(u"1 + g % 28"_s, 2),
                               series(alarms))))
                return false;
        }
        // One card on each list, and one on all three.
        const QString b64 = QString::fromLatin1(HitAll.toLatin1().toBase64());
        const QString b64s = QString::fromLatin1(HitSurveil.toLatin1().toBase64());
        if (!exec(u"INSERT INTO T_LKRY_JBXX (F_ID,F_Name,F_CardNum,F_Sex,F_Region,F_RYLB,F_AddTime,F_OperTime) "
                  "VALUES ('LKALL','演示',?,'1','110105','类','20240101000000','20240101000000')"_s, {HitAll})
            || !exec(u"INSERT INTO T_ZTRY_JBXX (RYID,RYBH,XM,XB_DM,CSRQ_SX,CSRQ_XX,SFZH,SFZH18,MZ_DM,HJD_QH,HJD_XZ,"
                     "JYAQ,ZB_DWXC,ZB_LXR,ZB_LXFS,LASJ) SELECT 'ZTALL',RYBH,XM,XB_DM,CSRQ_SX,CSRQ_XX,?,?,MZ_DM,"
                     "HJD_QH,HJD_XZ,JYAQ,ZB_DWXC,ZB_LXR,ZB_LXFS,LASJ FROM T_ZTRY_JBXX WHERE RYID = 'ZT3201022024000001'"_s,
                     {b64, b64})
            || !exec(u"INSERT INTO T_BKRY_JBXX (F_ID,F_NAME,F_SEX,F_BIRTHDAYMIN,F_BIRTHDAYMAX,F_CARDID,F_CARDID18,"
                     "F_NATIONALITY,F_HOMEREGION,F_HOMEADDRESS,F_CASEKIND,F_ORGID,F_DIRECTOR,F_LINKWAY,F_NOTE,"
                     "F_ISRELIEVE,F_DEADLINE,F_ZDRYLX,F_ZDRYLXDM,F_INPUTTIME) SELECT 'BKONE',F_NAME,F_SEX,"
                     "F_BIRTHDAYMIN,F_BIRTHDAYMAX,?,?,F_NATIONALITY,F_HOMEREGION,F_HOMEADDRESS,F_CASEKIND,F_ORGID,"
                     "F_DIRECTOR,F_LINKWAY,F_NOTE,F_ISRELIEVE,F_DEADLINE,F_ZDRYLX,F_ZDRYLXDM,F_INPUTTIME "
                     "FROM T_BKRY_JBXX WHERE F_ID = 'BK4403062024000001'"_s,
                     {b64s, b64s}))
            return false;
        // A site that has run for years has its tables vacuumed: no vacuum of the fresh rows
        // runs into the figures.
        const bool analysed = step("statistics", m_pg ? u"VACUUM ANALYZE"_s : u"ANALYZE"_s);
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

    TLPersonInfo personFor(const QString &cardNum) const
    {
        TLPersonInfo p;
        p.Name = u"张伟"_s;
        p.Name_PY = u"ZW"_s;
        p.Sex = u"1"_s;
        p.Nation = u"01"_s;
        p.BirthDay = cardNum.mid(6, 8);
        p.CardType = u"11"_s;
        p.CollectType = u"0"_s;
        p.CardNum = cardNum;
        p.Region = u"110105"_s;
        p.Address = u"北京市东城区东华门大街12号"_s;
        p.RegPerson = u"admin"_s;
        p.RegTime = QDateTime::currentDateTime().toString(u"yyyyMMddHHmm"_s);
        p.IsUpload = u"0"_s;
        p.CompanyNum = m_dm->StationIdentity.CustomerId;
        p.TerminalNum = Terminal;
        p.Version = u"1"_s;
        return p;
    }

    void storeAndCompare(int cards)
    {
        out << "store and compare per card:" << Qt::endl;
        const std::pair<const char *, QString> kinds[] = {{"no hit", NoHit},
                                                         {"local list hit", HitLocal},
                                                         {"surveillance list hit", HitSurveil},
                                                         {"fugitive list hit", HitFugitive},
                                                         {"hit on all three lists", HitAll}};
        for (const auto &[name, card] : kinds) {
            std::vector<double> ms;
            for (int i = 0; i < cards; ++i) {
                TLPersonOper oper;
                TLPersonInfo person = personFor(card);
                person.PersonId = oper.Func_GetNewGuestNum();
                QElapsedTimer t;
                t.start();
                const bool stored = oper.Func_AddPersionInfo(person, m_photo, QString());
                ms.push_back(t.nsecsElapsed() / 1e6);
                if (!stored || oper.CompareFailed()) {
                    out << "  card was not stored or not compared" << Qt::endl;
                    return;
                }
            }
            const Figures f = figuresOf(ms);
            out << "  " << name << ": median " << fmt(f.median) << ", p99 " << fmt(f.p99) << Qt::endl;
        }
    }

    void fillForm(TFrm_PersonCollect *form, const QString &card, const QPixmap &photo)
    {
        form->Ed_LIDCard->setText(card);
        form->Ed_Name->setText(u"张伟"_s);
        form->Rbt_LNan->setChecked(true);
        form->MEd_LBirthDay->setText(card.mid(6, 4) + u'-' + card.mid(10, 2) + u'-' + card.mid(12, 2));
        form->Ed_Nation->setText(u"汉"_s);
        form->Ed_Region->setText(u"北京市东城区"_s);
        form->ME_Address->setPlainText(u"北京市东城区东华门大街12号"_s);
        form->Img_LPhoto->setPixmap(photo);
    }

    // Cards at one every 20 ms while the event loop runs: a 1 ms heartbeat on the window's
    // thread measures how long it was kept from its events.
    void wholeCard(int cards, const QPixmap &photo)
    {
        auto *form = new TFrm_PersonCollect;
        m_cfg->UserInfo.IsAdmin = 1;   // no reader thread: the cards come from here
        form->show();
        QCoreApplication::processEvents();

        QElapsedTimer clock;
        clock.start();
        // The longest gap between two beats, and the longest one with no card stored in it
        // (what everything else on the window's thread, the counters included, costs).
        qint64 lastBeat = clock.nsecsElapsed(), longest = 0, longestBesideCards = 0;
        bool cardInGap = false;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastBeat);
            if (!cardInGap)
                longestBesideCards = std::max(longestBesideCards, now - lastBeat);
            cardInGap = false;
            lastBeat = now;
        });
        std::vector<double> ms;
        int done = 0;
        bool failed = false;
        QTimer cardTimer;
        cardTimer.setInterval(20);
        QObject::connect(&cardTimer, &QTimer::timeout, [&] {
            fillForm(form, done % 10 == 9 ? HitAll : NoHit, photo);
            QElapsedTimer t;
            t.start();
            form->SaveLocalInfo();
            while (form->CardSaving())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            ms.push_back(t.nsecsElapsed() / 1e6);
            cardInGap = true;
            failed = failed || form->Lb_ErrorTip->text() != QString();
            ++done;
        });
        beat.start();
        cardTimer.start();
        // At least two of the form's 5-second counter refreshes fall into the run.
        QDeadlineTimer minimum(11000);
        while ((done < cards || !minimum.hasExpired()) && !failed)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        cardTimer.stop();
        beat.stop();
        const Figures f = figuresOf(ms);
        out << "whole card (every tenth a hit on three lists), " << done << " cards: median " << fmt(f.median)
            << ", p99 " << fmt(f.p99) << "; window's thread blocked at most " << fmt(longest / 1e6)
            << ", apart from the cards themselves " << fmt(longestBesideCards / 1e6)
            << (failed ? " (a card failed)" : "") << Qt::endl;
        out << "  counters shown: today " << form->Lb_DayCountPerson->text() << ", stored "
            << form->Lb_NotUploadPerson->text() << ", lists " << form->Lb_BKNum->text() << Qt::endl;
        delete form;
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
        m_dm->MainFormHandle.store(0);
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
                out << "start -> login dialog: the login did not show: " << said.trimmed()
                    << station.readAllStandardError().right(500) << Qt::endl;
                return;
            }
            ms.push_back(elapsed);
        }
        const Figures f = figuresOf(ms);
        out << "start -> login dialog, " << ms.size() << " starts: median " << fmt(f.median) << ", longest "
            << fmt(*std::max_element(ms.begin(), ms.end())) << Qt::endl;
    }

    void soakMemory(int cards, const QPixmap &photo)
    {
        auto *form = new TFrm_PersonCollect;
        form->show();
        QCoreApplication::processEvents();
        const qint64 idle = residentKiB();
        for (int i = 0; i < cards; ++i) {
            fillForm(form, i % 10 == 9 ? HitAll : NoHit, photo);
            form->SaveLocalInfo();
            while (form->CardSaving())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        out << "resident memory: idle " << idle / 1024 << " MiB, after " << cards << " cards "
            << residentKiB() / 1024 << " MiB" << Qt::endl;
        delete form;
    }

    bool m_pg = false;
    QString m_photo;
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
    QApplication app(argc, argv);
    if (const QStringList args = app.arguments(); args.size() == 3 && args.at(1) == u"--start-login"_s)
        return startStationUntilLogin(app, args.at(2));
    Orvo::SoundPlayer::instance().setAudioOutputEnabled(false);
    const QStringList args = app.arguments();
    return Bench().run(argValue(args, u"--persons"_s, 10000), argValue(args, u"--list"_s, 1000000),
                       int(argValue(args, u"--cards"_s, 200)), int(argValue(args, u"--soak"_s, 10000)));
}
