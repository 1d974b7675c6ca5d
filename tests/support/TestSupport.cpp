/*
 * Helpers for the test programs. They locate the source and build folders through environment
 * variables, read today's program log, copy a built executable into a scratch folder, extract PDF
 * text with pdftotext, make single-colour PNG bytes and build the environment for a program a test
 * starts. The functions share no state. sourceDir and programDir return an empty string when their
 * variable is unset, and copyBuiltProgram depends on programDir.
 */
#include "TestSupport.h"

#include "Gbk.h"

#include <QBuffer>
#include <QImage>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace OrvoTest {

QString sourceDir()
{
    return QDir::fromNativeSeparators(qEnvironmentVariable("ORVO_SOURCE_DIR"));
}

QString programDir()
{
    return QDir::fromNativeSeparators(qEnvironmentVariable("ORVO_PROGRAM_DIR"));
}

QStringList logMessages(const QString &programDir)
{
    // The name comes from today's date, so a test that runs past midnight reads the new day's
    // file; a missing file gives an empty list.
    QFile f(programDir + u"/LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // The log is GBK text with CRLF line ends; SkipEmptyParts drops blank lines and the empty
    // piece after the final CRLF.
    const QStringList lines = Gbk::decode(f.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
    for (const QString &line : lines)
        out.append(line.mid(19 + 11)); // "yyyy-MM-dd hh:mm:ss" and the gap before the message
    return out;
}

QString copyBuiltProgram(const QString &name, const QString &dir)
{
    const QString built = programDir() + u'/' + name;
    const QString copy = dir + u'/' + name;
    // QFile::copy does not overwrite, so an existing file at the copy's path also yields "".
    if (!QFile::exists(built) || !QFile::copy(built, copy))
        return QString();
    // Adds owner-execute to whatever permissions the copy ended up with, so a test can start it.
    QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
    return copy;
}

QString pdfText(const QString &pdfPath)
{
    QProcess p;
    p.start(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, pdfPath, u"-"_s});
    // Waits at most 30 s; a missing tool, a timeout, a crash or a nonzero exit code all give "".
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray filledPng(const QColor &color, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // If encoding fails, the returned array stays empty.
    image.save(&buffer, "PNG");
    return bytes;
}

QProcessEnvironment programEnvironment(const QString &runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen lets GUI programs start without a display.
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"ORVO_RUNTIME_DIR"_s, runtimeDir);
    return env;
}

} // namespace OrvoTest
