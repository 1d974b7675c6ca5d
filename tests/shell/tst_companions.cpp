// The station's companion programs, with a real second process: a recording stand-in copied
// into a program folder under a terminal's name. The title buttons start it with its words,
// the manual terminal registers while the station answers inside its blocking send, a
// missing terminal comes back from its password zip (and a bad zip does not), and stopping
// by name touches only this user's program in this folder.
#include "CompanionPrograms.h"
#include "ConfigDataModule.h"
#include "Main.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "ProcessList.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "UnZipUpgrade.h"
#include "VeskPublic.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kCredential = u"cred-7Xq!pw"_s;
const QString kManualWarning = u"【Orvo-手工采集终端】未能正宗运行,可能文件已损坏!"_s;
const QString kQueryWarning = u"【Orvo-实时查询终端】未能正宗运行,可能文件已损坏!"_s;

// The built stand-in, copied into folder under name with the given permissions.
bool placeStandIn(const QString &folder, const QString &name,
                  QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                      | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther)
{
    const QString target = folder + u'/' + name;
    QFile::remove(target);
    return QFile::copy(OrvoTest::programDir() + u"/terminal-standin"_s, target)
        && QFile::setPermissions(target, perms);
}

QJsonObject record(const QString &folder, const QString &name)
{
    QFile f(folder + u'/' + name + u".record"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

class tst_Companions : public QObject
{
    Q_OBJECT

private:
    OrvoTest::ProgramDir m_dir;
    QString m_exe;        // with trailing slash
    QString m_folder;     // without
    QTemporaryDir m_outside;
    QTemporaryDir m_runtime;
    std::unique_ptr<TDM_Main> m_dm;
    std::unique_ptr<TDM_Config> m_cfg;

    void stopAll(const QString &folder)
    {
        for (const QString &name : {u"OrvoManual"_s, u"OrvoQuery"_s, u"OrvoRepair"_s})
            for (qint64 pid : ProcessList::findProcesses(name, folder))
                ProcessList::terminateProcess(pid, 500);
    }

    QString log() const { return OrvoTest::logMessages(m_folder).join(u'\n'); }

    // The query terminal's zip made from the stand-in, with these entries beside it.
    void makeQueryZip(const QString &password, BackupZip::Entries extra = {}, bool withProgram = true)
    {
        const QString staged = m_outside.path() + u"/OrvoQuery"_s;
        QVERIFY(placeStandIn(m_outside.path(), u"OrvoQuery"_s, QFile::ReadOwner | QFile::WriteOwner));
        if (withProgram)
            extra.prepend({u"OrvoQuery"_s, staged});
        QString error;
        QVERIFY2(BackupZip::Write(m_exe + u"OrvoQuery.zip"_s, extra, password, &error), qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_outside.isValid() && m_runtime.isValid());
        qputenv("ORVO_RUNTIME_DIR", QFile::encodeName(m_runtime.path() + u"/rt"_s));
        qputenv("ORVO_STANDIN_LIFETIME_MS", "60000");
        QVERIFY2(QFileInfo::exists(OrvoTest::programDir() + u"/terminal-standin"_s), "terminal-standin is not built");
        TVeskPublic::SetTestMode(true);
        m_dir = OrvoTest::makeProgramDir();
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.path;
        m_exe = m_folder + u'/';
        TSysOper::SetExePath(m_exe);
    }

    void cleanupTestCase()
    {
        stopAll(m_folder);
        TSysOper::SetExePath(QString());
    }

    void init()
    {
        Win::AbortBlockingSends(false);
        TVeskPublic::ClearTestBoxes();
        m_dm = std::make_unique<TDM_Main>(m_exe);
        TStationIdentity &id = m_dm->StationIdentity;
        id.CompanyType = u"101"_s;
        id.CustomerId = u"C001"_s;
        id.CompanyId = u"6501000001"_s;
        id.SerialNo = u"SN-01"_s;
        id.DBCredential = kCredential;
        m_cfg = std::make_unique<TDM_Config>(m_dm.get());
        // A name with a blank and no telephone (the super administrator has none): both
        // must keep their places.
        m_cfg->UserInfo.UserId = u"1001"_s;
        m_cfg->UserInfo.JobNum = u"J01"_s;
        m_cfg->UserInfo.UserName = u"张 三"_s;
        m_cfg->UserInfo.UserPhone = QString();
        for (const QString &f : {u"OrvoManual"_s, u"OrvoQuery"_s, u"OrvoRepair"_s}) {
            QFile::remove(m_exe + f);
            QFile::remove(m_exe + f + u".zip"_s);
            QFile::remove(m_exe + f + u".record"_s);
        }
        QFile::remove(m_exe + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
    }

    void cleanup()
    {
        stopAll(m_folder);
        m_cfg.reset();
        m_dm.reset();
        Win::AbortBlockingSends(false);
    }

    // The title buttons start each terminal with its exact words, in the program folder,
    // and nothing the terminal gets holds the credential. The manual terminal registers:
    // its blocking send is answered by the station from inside that send.
    void titleButtonsStartTerminals_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("program");
        QTest::newRow("手工录入") << u"Sbt_Manual"_s << u"OrvoManual"_s;
        QTest::newRow("实时查询") << u"Sbt_TimeQuery"_s << u"OrvoQuery"_s;
    }

    void titleButtonsStartTerminals()
    {
        QFETCH(QString, button);
        QFETCH(QString, program);
        QVERIFY(placeStandIn(m_folder, program));
        TFrm_Main main;
        // A heartbeat value the station passes on in its reply.
        main.WndProc(OrvoMsg::WM_PEER_HEARTBEAT, OrvoMsg::WM_PEER_HEARTBEAT_WPARAM, 4711);
        main.button(button)->click();

        QTRY_VERIFY_WITH_TIMEOUT(!record(m_folder, program).isEmpty(), 10000);
        QJsonObject r = record(m_folder, program);
        const QStringList expected = program == u"OrvoManual"_s
            ? QStringList{QString::number(main.handle()), u"101"_s, u"C001"_s, u"6501000001"_s, u"SN-01"_s,
                          u"1001"_s, u"J01"_s, u"张 三"_s, QString(), QString()}
            : QStringList{u"101"_s, u"C001"_s, u"6501000001"_s, u"SN-01"_s, QString()};
        QCOMPARE(strings(r[u"arguments"_s]), expected);
        QCOMPARE(r[u"workingDir"_s].toString(), QDir(m_folder).canonicalPath());
        for (const QString &s : strings(r[u"arguments"_s]) + strings(r[u"environment"_s]))
            QVERIFY2(!s.contains(kCredential), qPrintable(s));
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());

        if (program == u"OrvoManual"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(record(m_folder, program).contains(u"delivered"_s), 20000);
            r = record(m_folder, program);
            QVERIFY(r[u"delivered"_s].toBool());
            QCOMPARE(r[u"repliesDuringSend"_s].toInt(), 1);
            QCOMPARE(strings(r[u"replies"_s]).size(), 1);
            QCOMPARE(r[u"replies"_s].toArray().at(0).toInteger(), qint64(4711));
            QCOMPARE(m_dm->ManualHandle.load(), r[u"handle"_s].toInteger());
        }
    }

    // A missing terminal comes back from its zip (the program folder's files replaced, its
    // folders made, the program executable) and starts; the password is the setting's.
    void restoresMissingTerminal_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("password");
        QTest::newRow("default password") << QString() << u"qvlm7394"_s;
        QTest::newRow("password from the setting") << u"Other#Pass-2"_s << u"Other#Pass-2"_s;
    }

    void restoresMissingTerminal()
    {
        QFETCH(QString, setting);
        QFETCH(QString, password);
        const QString ini = m_exe + u"Config/Config.ini"_s;
        TFileOper::WriteIniFile(ini, u"Security"_s, u"BackupZipPassword"_s, setting);
        const QString note = m_outside.path() + u"/note.txt"_s;
        QFile n(note);
        QVERIFY(n.open(QIODevice::WriteOnly));
        n.write("new");
        n.close();
        QDir(m_folder).mkpath(u"Lib/Doc"_s);
        QFile old(m_exe + u"Lib/Doc/note.txt"_s);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        ORVO_STEP(makeQueryZip(password, {{u"Lib/Doc/note.txt"_s, note}, {u"Lib/New/again.txt"_s, note}}));

        QVERIFY(CompanionPrograms::RunQueryClient(m_exe, {u"a"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(!record(m_folder, u"OrvoQuery"_s).isEmpty(), 10000);
        QCOMPARE(strings(record(m_folder, u"OrvoQuery"_s)[u"arguments"_s]), QStringList{u"a"_s});
        QVERIFY(QFileInfo(m_exe + u"OrvoQuery"_s).isExecutable());
        QFile replaced(m_exe + u"Lib/Doc/note.txt"_s);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QCOMPARE(replaced.readAll(), QByteArray("new"));
        QVERIFY(QFileInfo::exists(m_exe + u"Lib/New/again.txt"_s));
        QVERIFY(log().contains(u"未找到实时查询终端程序:"_s + m_exe + u"OrvoQuery,准备解压备份文件"_s));
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
        TFileOper::WriteIniFile(ini, u"Security"_s, u"BackupZipPassword"_s, QString());
    }

    // A restore that cannot be trusted writes nothing, starts nothing, warns the operator
    // and leaves the reason in the log.
    void refusedRestores_data()
    {
        QTest::addColumn<QString>("zipPassword");   // "-": no zip at all
        QTest::addColumn<QString>("badEntry");      // an extra entry name; "@": one outside, absolute
        QTest::addColumn<bool>("withProgram");
        QTest::addColumn<QString>("logged");
        QTest::newRow("missing zip") << u"-"_s << QString() << true
                                     << u"实时查询终端备份文件:%1OrvoQuery.zip不存在,无法解压文件"_s;
        QTest::newRow("wrong password") << u"not-the-one"_s << QString() << true << u"解压缩文件%1OrvoQuery.zip失败,错误:"_s;
        QTest::newRow("entry leaves the folder") << u"qvlm7394"_s << u"../escaped.txt"_s << true
                                                 << u"压缩包中的文件名超出目标文件夹:../escaped.txt"_s;
        QTest::newRow("windows separators leave the folder") << u"qvlm7394"_s << u"Lib\\..\\..\\escaped.txt"_s << true
                                                             << u"压缩包中的文件名超出目标文件夹:"_s;
        QTest::newRow("absolute entry") << u"qvlm7394"_s << u"@"_s << true << u"压缩包中的文件名超出目标文件夹:/"_s;
        QTest::newRow("zip without the program") << u"qvlm7394"_s << u"readme.txt"_s << false
                                                 << u"解压缩实时查询终端失败,错误原因:备份文件中没有OrvoQuery"_s;
    }

    void refusedRestores()
    {
        QFETCH(QString, zipPassword);
        QFETCH(QString, badEntry);
        QFETCH(bool, withProgram);
        QFETCH(QString, logged);
        const QString escaped = m_outside.path() + u"/escaped.txt"_s;
        QFile::remove(escaped);
        QFile::remove(m_folder + u"/readme.txt"_s);
        if (badEntry == u"@"_s)
            badEntry = escaped;
        if (zipPassword != u"-"_s) {
            BackupZip::Entries extra;
            if (!badEntry.isEmpty())
                extra.append({badEntry, m_outside.path() + u"/OrvoQuery"_s});
            ORVO_STEP(makeQueryZip(zipPassword, extra, withProgram));
        }

        QVERIFY(!CompanionPrograms::RunQueryClient(m_exe, {}));
        logged.replace(u"%1"_s, m_exe);
        QVERIFY2(log().contains(logged), qPrintable(log()));
        QVERIFY(log().contains(u"升级程序备份文件解压失败,无法运行升级程序"_s));
        QCOMPARE(TVeskPublic::LastBox().Text, kQueryWarning);
        // All or nothing: not the program, not the entry beside it, nothing outside.
        QVERIFY(!QFileInfo::exists(m_exe + u"OrvoQuery"_s));
        QVERIFY(!QFileInfo::exists(escaped));
        QVERIFY(!QFileInfo::exists(m_folder + u"/../escaped.txt"_s));
        QCOMPARE(QDir(m_folder).entryList({u".unzip-*"_s}, QDir::AllEntries | QDir::Hidden).size(), 0);
        QTest::qWait(200);
        QVERIFY(record(m_folder, u"OrvoQuery"_s).isEmpty());
    }

    // Stopping by name stops the first OrvoManual of this user in this folder and waits until
    // it is gone; the same program in another folder and another user's copy in this folder
    // keep running.
    void stopsOnlyOwnProgramInFolder()
    {
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        QVERIFY(placeStandIn(m_folder, u"OrvoManual"_s));
        QVERIFY(placeStandIn(elsewhere.path(), u"OrvoManual"_s));
        QProcess first, second, other, foreign;
        for (auto &[p, folder] : {std::pair{&first, m_folder}, std::pair{&second, m_folder},
                                  std::pair{&other, elsewhere.path()}}) {
            p->start(folder + u"/OrvoManual"_s, {});
            QVERIFY(p->waitForStarted(5000));
        }
        // Another user's copy in the same folder (needs the right to start one).
        const bool asRoot = ::getuid() == 0 && QFileInfo::exists(u"/usr/bin/setpriv"_s);
        if (asRoot) {
            QFile::setPermissions(m_folder, QFile::permissions(m_folder) | QFile::ExeOther | QFile::ReadOther);
            foreign.start(u"/usr/bin/setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                                  m_exe + u"OrvoManual"_s});
            QVERIFY(foreign.waitForStarted(5000));
        }
        const QList<qint64> pids = {first.processId(), second.processId()};
        QTRY_COMPARE_WITH_TIMEOUT(ProcessList::findProcesses(u"OrvoManual"_s, m_folder).size(), 2, 5000);

        TFrm_Main main;
        main.CloseAlarmClient(u"orvomanual.EXE"_s);
        // Gone when the call returns: the lower process id is the first in the list.
        const qint64 stopped = std::min(pids[0], pids[1]);
        QCOMPARE(ProcessList::findProcesses(u"OrvoManual"_s, m_folder), QList<qint64>{std::max(pids[0], pids[1])});
        QProcess &stoppedProcess = stopped == first.processId() ? first : second;
        QVERIFY(stoppedProcess.waitForFinished(1000));
        QCOMPARE(other.state(), QProcess::Running);
        if (asRoot)
            QCOMPARE(foreign.state(), QProcess::Running);

        for (QProcess *p : {&first, &second, &other, &foreign}) {
            p->kill();
            p->waitForFinished(5000);
        }
        if (!asRoot)
            QSKIP("another user's copy was not tried (not run as root)");
    }

    // 一键报修 starts OrvoRepair by its path, without words; when it cannot start, the
    // operator is told.
    void repairLauncher()
    {
        TFrm_Main main;
        main.Sbt_SoftWareRepairClick();
        QCOMPARE(TVeskPublic::LastBox().Text, u"打开软件报修系统失败"_s);
        QVERIFY(log().contains(u"打开软件报修系统失败,错误:"_s));

        TVeskPublic::ClearTestBoxes();
        QVERIFY(placeStandIn(m_folder, u"OrvoRepair"_s));
        main.Sbt_SoftWareRepairClick();
        QTRY_VERIFY_WITH_TIMEOUT(!record(m_folder, u"OrvoRepair"_s).isEmpty(), 10000);
        QCOMPARE(strings(record(m_folder, u"OrvoRepair"_s)[u"arguments"_s]), QStringList());
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    }
};

QTEST_MAIN(tst_Companions)
#include "tst_companions.moc"
