// Opening an exported file: the desktop is asked which program opens the file's kind, and
// a desktop that names none gives false instead of a silent start of its opener. A stand-in
// xdg-mime on PATH answers as the real one does (the desktop file's name, or nothing).
#include "DesktopOpener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString XlsxType = u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s;
}

class TestDesktopOpener : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_path;

    // xdg-mime that records its arguments and prints `answer` (nothing when empty).
    void standIn(const QByteArray &answer, int exitCode = 0)
    {
        QFile script(m_dir.filePath(u"bin/xdg-mime"_s));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Only shell built-ins: PATH holds nothing but the stand-in's folder.
        script.write("#!/bin/sh\necho \"$@\" > '" + QFile::encodeName(m_dir.filePath(u"asked"_s)) + "'\n");
        if (!answer.isEmpty())
            script.write("echo '" + answer + "'\n");
        script.write("exit " + QByteArray::number(exitCode) + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString asked() const
    {
        QFile f(m_dir.filePath(u"asked"_s));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath(u"bin"_s));
        m_path = qgetenv("PATH");
        // Only the stand-in: the machine's own desktop settings must not answer.
        qputenv("PATH", QFile::encodeName(m_dir.filePath(u"bin"_s)));
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    void cleanup() { QFile::remove(m_dir.filePath(u"asked"_s)); }

    void workbookKind() { QCOMPARE(DesktopOpener::MimeTypeOf(u"/tmp/人员信息_1.xlsx"_s), XlsxType); }

    void desktopAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("program");
        QTest::newRow("a program") << QByteArray("libreoffice-calc.desktop") << 0
                                   << u"libreoffice-calc.desktop"_s;
        QTest::newRow("none") << QByteArray() << 0 << QString();
        QTest::newRow("refused") << QByteArray("ignored") << 4 << QString();
    }
    void desktopAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, exitCode);
        QFETCH(QString, program);
        standIn(answer, exitCode);
        bool wasAsked = false;
        QCOMPARE(DesktopOpener::DefaultProgram(XlsxType, &wasAsked), program);
        QVERIFY(wasAsked);
        QCOMPARE(asked(), u"query default "_s + XlsxType);
    }

    void noProgramOpensNothing()
    {
        standIn(QByteArray());
        QVERIFY(!DesktopOpener::OpenFile(m_dir.filePath(u"export.xlsx"_s)));
        QCOMPARE(asked(), u"query default "_s + XlsxType);
    }

    void withoutXdgMimeTheDesktopIsNotAsked()
    {
        QFile::remove(m_dir.filePath(u"bin/xdg-mime"_s));
        bool wasAsked = true;
        QCOMPARE(DesktopOpener::DefaultProgram(XlsxType, &wasAsked), QString());
        QVERIFY(!wasAsked);
    }

    void hookReplacesTheQuestion()
    {
        standIn("libreoffice-calc.desktop");
        QString type;
        DesktopOpener::SetDefaultProgramQuery([&type](const QString &t) { type = t; return QString(); });
        QVERIFY(!DesktopOpener::OpenFile(m_dir.filePath(u"a.xlsx"_s)));
        DesktopOpener::SetDefaultProgramQuery({});
        QCOMPARE(type, XlsxType);
        QCOMPARE(asked(), QString());
    }
};

QTEST_MAIN(TestDesktopOpener)
#include "tst_desktopopener.moc"
