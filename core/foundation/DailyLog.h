// TFileOper: the daily log and the GBK ini files, declared apart from the other utility
// classes of ZARNPublic.h so that the database access and the worker threads can log without
// taking in the grid, export and picture helpers. ZARNPublic.h still includes it, so every
// caller of the utility classes sees it as before.
#pragma once

#include <QString>

class TFileOper
{
public:
    TFileOper() = delete;

    // GBK ini files, section and key names matched without regard to case. Surrounding
    // blanks and one pair of matching quotes around the value are dropped.
    static QString ReadIniFile(const QString &filePath, const QString &section, const QString &key);
    // Creates the file and the section when missing; other lines stay as they are.
    static bool WriteIniFile(const QString &filePath, const QString &section, const QString &key,
                             const QString &value);

    // Appends "yyyy-mm-dd hh:nn:ss" + tag + message + CR LF, one line per event (control
    // characters in the message written out by TStrOper::EscapeControlChars), to
    // ExePath + "LogFiles/" + prefix + yyyymmdd + ".txt" (GBK). Never fails; safe from any
    // thread and from several processes (one append per line).
    static void WriteLog(const QString &message);
};
