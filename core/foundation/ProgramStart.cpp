/*
 * Sets up two process-wide things a program needs before its first window: the cipher key text,
 * taken from the ini file under the program folder or else from the built-in text, and Qt's
 * Chinese translation of its own standard texts.
 */
#include "ProgramStart.h"

#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace ProgramStart {

QString LoadDesKey(const QString &iniFile, const char16_t *builtInKey)
{
    QString key = TFileOper::ReadIniFile(TSysOper::GetExePath() + iniFile, u"Security"_s, u"DesKey"_s);
    if (key.isEmpty())
        key = QString::fromUtf16(builtInKey);
    ZarndesLib::SetDesKeyText(key);
    return key;
}

bool LoadQtTranslations(QCoreApplication *app)
{
    if (!app)
        return false;
    // The interface is Chinese whatever the machine's locale says.
    auto *translator = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // When loading fails, the translator is deleted here rather than left to the application, so
    // nothing is installed.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), u"qtbase"_s, u"_"_s, folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace ProgramStart
