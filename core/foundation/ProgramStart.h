// ProgramStart: the steps every program of the system takes in main(), right after its
// QApplication exists and before its first window.
//
//     QApplication app(argc, argv);
//     TSysOper::SetProgramProfile(...);
//     ProgramStart::LoadDesKey(u"Config/Config.ini"_s, ZarndesLib::kDefaultDesKeyText);
//     ProgramStart::LoadQtTranslations(&app);
//
// GUI thread, once per process.
#pragma once

#include <QString>

class QCoreApplication;

namespace ProgramStart {

// The cipher's key text for this program: [Security] DesKey of the ini file (a path under
// the program folder), the built-in key text when the file or the key is absent. Set for the
// whole process (ZarndesLib::SetDesKeyText) and returned.
QString LoadDesKey(const QString &iniFile, const char16_t *builtInKey);

// Qt's own Chinese texts, so that standard buttons and dialogs speak the interface's
// language ("是", "否", "确定", ...). False when Qt's translation files are not installed
// (the Debian package qt6-translations-l10n); the programs then run with Qt's English texts.
bool LoadQtTranslations(QCoreApplication *app);

} // namespace ProgramStart
