// What every program does first: its cipher key from its ini file, and Qt's own texts in
// Chinese.
#include "ProgramStart.h"
#include "TestDb.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

// Each row runs in a fresh program directory set as the exe path. Cleanup puts back the built-in
// default DES key text, because LoadDesKey changes the global key and the next row would otherwise
// start with the previous row's key.
class TstProgramStart : public QObject
{
    Q_OBJECT
private:
    OrvoTest::ProgramDir m_dir;

private slots:
    void init()
    {
        m_dir = OrvoTest::makeProgramDir();
        QVERIFY(m_dir.isValid());
        // The directory is passed with a trailing slash. The rows' relative ini names are written
        // under it and then read by LoadDesKey, so LoadDesKey must resolve them against this path.
        TSysOper::SetExePath(m_dir.path + u'/');
    }
    void cleanup()
    {
        TSysOper::SetExePath(QString());
        ZarndesLib::SetDesKeyText(QString::fromUtf16(ZarndesLib::kDefaultDesKeyText));
    }

    void desKey_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("written");   // empty: no key in the file
        QTest::addColumn<QString>("expected");
        const QString station = QString::fromUtf16(ZarndesLib::kDefaultDesKeyText);
        QTest::newRow("station, set") << u"Config/Config.ini"_s << u"SITE-KEY-1"_s << u"SITE-KEY-1"_s;
        // With no DesKey in the file, the result is the built-in text handed to LoadDesKey.
        QTest::newRow("station, absent") << u"Config/Config.ini"_s << QString() << station;
        QTest::newRow("launcher, absent") << u"RepairConfig/RepairConfig.ini"_s << QString()
                                          << QString::fromUtf16(ZarndesLib::kRepairDesKeyText);
    }
    void desKey()
    {
        QFETCH(QString, ini);
        QFETCH(QString, written);
        QFETCH(QString, expected);
        const QString path = m_dir.path + u'/' + ini;
        // The folder is made in every row, so the absent rows test a missing key rather than a
        // missing folder.
        QDir().mkpath(QFileInfo(path).path());
        if (!written.isEmpty())
            QVERIFY(TFileOper::WriteIniFile(path, u"Security"_s, u"DesKey"_s, written));
        // The fallback follows the folder name. "RepairConfig/..." starts with "Repair" and gets
        // the repair text; "Config/..." gets the default text.
        const char16_t *builtIn = ini.startsWith(u"Repair"_s) ? ZarndesLib::kRepairDesKeyText
                                                              : ZarndesLib::kDefaultDesKeyText;
        // LoadDesKey both returns the key and installs it as the global key; the next line checks
        // the install.
        QCOMPARE(ProgramStart::LoadDesKey(ini, builtIn), expected);
        QCOMPARE(ZarndesLib::DesKeyText(), expected);
    }

    // The standard buttons of a box speak Chinese.
    void qtTextsInChinese()
    {
        // A false result means Qt's own translation files could not be loaded. The message names
        // the package that supplies them.
        QVERIFY2(ProgramStart::LoadQtTranslations(QCoreApplication::instance()),
                 "Qt's translations are missing: install qt6-translations-l10n");
        QMessageBox box(QMessageBox::Question, u"提示"_s, u"?"_s, QMessageBox::Yes | QMessageBox::No);
        QVERIFY2(box.button(QMessageBox::Yes)->text().contains(u"是"_s),
                 qPrintable(box.button(QMessageBox::Yes)->text()));
        QVERIFY(box.button(QMessageBox::No)->text().contains(u"否"_s));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QVERIFY(buttons.button(QDialogButtonBox::Cancel)->text().contains(u"取消"_s));
    }
};

QTEST_MAIN(TstProgramStart)
#include "tst_programstart.moc"
