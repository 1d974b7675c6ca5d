/*
 * Makes sure the calling thread's database connection answers, reopening it when it does not. A
 * non-GUI thread with its own TThreadConnection checks that one first. Other threads and the GUI
 * thread fall back to the main module's database(), which is revived in place when still valid and
 * otherwise opened anew. Each reopening is logged with the connection's name.
 */
#include "ConnectionGuard.h"

#include "DbConnect.h"
#include "MainDataModule.h"
#include "ThreadConnection.h"
#include "ZARNPublic.h"

#include <QSqlDatabase>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

void noteReopened(const QString &which)
{
    TFileOper::WriteLog(u"数据库连接已断开,已重新连接:"_s + which);
}

} // namespace

bool ConnectionGuard::Ensure()
{
    TDM_Main *dm = TDM_Main::instance();
    // Without a main module gui is false. A thread with neither its own connection nor a module
    // then returns false.
    const bool gui = dm && QThread::currentThread() == dm->thread();
    if (!gui) {
        if (TThreadConnection *own = TThreadConnection::current()) {
            if (DbConnect::answers(own->database()))
                return true;
            const bool ok = own->check();
            if (ok)
                noteReopened(QThread::currentThread()->objectName());
            return ok;
        }
    }
    if (!dm)
        return false;
    QSqlDatabase db = dm->database();
    if (DbConnect::answers(db))
        return true;
    // Opened again in place: windows hold queries on the main connection, and removing it
    // under them would take those queries' driver away.
    bool ok = false;
    if (db.isValid())
        ok = DbConnect::revive(db);
    else
        ok = gui ? dm->GetConnectionDB() : dm->OpenThreadConnection();
    if (ok)
        noteReopened(gui ? u"主连接"_s : QThread::currentThread()->objectName());
    return ok;
}
