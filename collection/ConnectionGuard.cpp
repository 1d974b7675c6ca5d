/*
 * Probes the calling thread's connection with a trivial query and, when the connection is closed
 * or the probe fails, reopens it in the way that suits the thread.
 */
#include "ConnectionGuard.h"

#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

using namespace Qt::StringLiterals;

bool ConnectionGuard::Ensure()
{
    TDM_Main *dm = TDM_Main::instance();
    if (!dm)
        return false;
    {
        // Scoped: the handle must be gone before the connection is replaced.
        QSqlDatabase db = dm->database();
        if (db.isOpen()) {
            QSqlQuery probe(db);
            if (probe.exec(u"SELECT 1"_s))
                return true;
        }
    }
    // The GUI thread reopens the main connection; any other thread reopens its own, named in the
    // log by the thread's objectName.
    const bool gui = QThread::currentThread() == dm->thread();
    const bool ok = gui ? dm->GetConnectionDB() : dm->OpenThreadConnection();
    if (ok) {
        TFileOper::WriteLog(u"数据库连接已断开,已重新连接:"_s
                            + (gui ? u"主连接"_s : QThread::currentThread()->objectName()));
    }
    return ok;
}
