// TThreadConnection: a worker thread's own database connection, held for as long as the
// thread's run() (RAII).
//
// Qt SQL connections belong to one thread, so every worker (reader thread, alarm polling
// thread, start-up thread, ...) makes one of these as a local of its run():
//
//     void TMyThread::run()
//     {
//         TThreadConnection connection(m_source);   // opens in this thread
//         while (...) {
//             if (!connection.ensure(&error)) ...   // reopens after a failure
//             DbAccess::scalar(connection.database(), ...);
//             ... on a failed statement: connection.drop();  // next ensure() connects afresh
//         }
//     }                                              // closed here, in this thread
//
// The source (template, credential, program folder) is copied in the creating thread with
// Source::fromMainModule(), so the running thread never reads the data module. The
// connection is the thread's DbConnect::threadConnection(), which is also what
// TDM_Main::database() answers in that thread, so the data modules' helpers work on it.
// ConnectionGuard::Ensure() called in a thread holding one probes and reopens this one.
//
// Opening failures are logged ("数据库连接失败,线程<name>中错误:<error>") unless the
// connection is made with LogFailures::No (a caller that throttles its own log lines).
#pragma once

#include <QSqlDatabase>
#include <QString>

class TThreadConnection
{
public:
    struct Source {
        QString templateText;   // DBConn, unformatted
        QString credential;     // the station's database credential
        QString baseDir;        // resolves a relative SQLite path (the program folder)
        // TDM_Main's template, credential and program folder (empty without the module).
        static Source fromMainModule();
    };
    enum class LogFailures { Yes, No };
    enum class OpenAt { Now, FirstEnsure };

    // Opens the calling thread's connection now (or at the first ensure()).
    explicit TThreadConnection(const Source &source, LogFailures log = LogFailures::Yes,
                               OpenAt openAt = OpenAt::Now);
    // Same, from the main data module (read in the calling thread).
    TThreadConnection();
    // Closes the connection (in the thread that made it).
    ~TThreadConnection();
    TThreadConnection(const TThreadConnection &) = delete;
    TThreadConnection &operator=(const TThreadConnection &) = delete;

    // The thread's connection (invalid when it is not open).
    QSqlDatabase database() const;
    bool isOpen() const;
    // The error of the last failed opening ("" when it opened).
    QString lastError() const { return m_lastError; }

    // Opens the connection when it is not open (after drop() or a failed opening).
    bool ensure(QString *error = nullptr);
    // Runs a trivial statement and reopens the connection when it does not answer (a
    // server that ended the session leaves it looking open).
    bool check(QString *error = nullptr);
    // Closes the connection after a failed statement so the next ensure() connects afresh.
    void drop();

    // The connection object of the calling thread (nullptr when it holds none).
    static TThreadConnection *current();

private:
    bool open(QString *error);

    Source m_source;
    LogFailures m_log;
    QString m_lastError;
    TThreadConnection *m_previous = nullptr;
};
