// Every program of the build runs with core dumps switched off (a core would hold the
// database credential in the clear): each built program is started from a program folder
// of its own while this test allows cores, and its limit is read from /proc.
#include "TestDb.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

class TestCoreDumps : public QObject
{
    Q_OBJECT

private slots:
    void programsRunWithoutCoreDumps_data();
    void programsRunWithoutCoreDumps();
};

namespace {

// The "Max core file size" soft and hard limits of a process, "" when not readable yet.
QString coreLimits(qint64 pid)
{
    QFile f(u"/proc/%1/limits"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromLatin1(f.readAll());
    const QRegularExpressionMatch m =
        QRegularExpression(u"^Max core file size\\s+(\\S+)\\s+(\\S+)"_s, QRegularExpression::MultilineOption)
            .match(text);
    return m.hasMatch() ? m.captured(1) + u' ' + m.captured(2) : QString();
}

} // namespace

void TestCoreDumps::programsRunWithoutCoreDumps_data()
{
    QTest::addColumn<QString>("program");
    for (const QString &name : {u"OrvoGate"_s, u"OrvoManual"_s, u"OrvoQuery"_s, u"OrvoRepair"_s})
        QTest::newRow(qPrintable(name)) << name;
}

void TestCoreDumps::programsRunWithoutCoreDumps()
{
    QFETCH(QString, program);
    // Allow cores in this process, so that a child that does nothing keeps the limit.
    rlimit limit{};
    QVERIFY(::getrlimit(RLIMIT_CORE, &limit) == 0);
    if (limit.rlim_max == 0)
        QSKIP("core dumps are already forbidden for this test");
    limit.rlim_cur = limit.rlim_max;
    QVERIFY(::setrlimit(RLIMIT_CORE, &limit) == 0);

    const OrvoTest::ProgramDir dir = OrvoTest::makeProgramDir();
    QVERIFY(dir.isValid());
    const QString exe = OrvoTest::copyBuiltProgram(program, dir.path);
    QVERIFY2(!exe.isEmpty(), qPrintable(program + u" is not built"_s));
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());

    QProcess process;
    process.setProcessEnvironment(OrvoTest::programEnvironment(runtime.path()));
    process.start(exe, {});
    QVERIFY(process.waitForStarted());
    // The limit is set before main(); give the dynamic loader its moment.
    QTRY_COMPARE_WITH_TIMEOUT(coreLimits(process.processId()), u"0 0"_s, 5000);
    process.kill();
    QVERIFY(process.waitForFinished(10000));
}

QTEST_MAIN(TestCoreDumps)
#include "tst_coredumps.moc"
