// The helper program "msgpeer" of the program folder, run as a second process.
#pragma once

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>

class MsgPeer
{
public:
    ~MsgPeer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    static QString program() { return OrvoTest::programDir() + QStringLiteral("/msgpeer"); }

    // Starts the peer and waits for its first line ("HANDLE n", "LOCKED", ...).
    bool start(const QStringList &arguments)
    {
        process.setProgram(program());
        process.setArguments(arguments);
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < 10000 && process.state() == QProcess::Running)
            process.waitForReadyRead(100);
        if (!process.canReadLine())
            return false;
        firstLine = QString::fromUtf8(process.readLine()).trimmed();
        if (firstLine.startsWith(QStringLiteral("HANDLE ")))
            handle = firstLine.mid(7).toLongLong();
        return true;
    }

    QProcess process;
    QString firstLine;
    qint64 handle = 0;
};
