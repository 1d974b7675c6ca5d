#include "CardSave.h"

#include "CodeNames.h"
#include "ConfigDataModule.h"
#include "LPersonOper.h"
#include "PersonStoreSource.h"
#include "ZARNPublic.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <exception>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

TCardSave::TCardSave(QObject *owner)
    : QThread(owner), m_owner(owner), m_source(TThreadConnection::Source::fromMainModule())
{
    setObjectName(u"TCardSave"_s);
}

TCardSave::~TCardSave()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_pending.clear();
        m_wake.wakeAll();
    }
    wait();
}

void TCardSave::Prepare()
{
    {
        QMutexLocker lock(&m_mutex);
        m_prepare = true;
        m_wake.wakeAll();
    }
    if (!isRunning())
        start();
}

void TCardSave::Post(const TCardJob &job, Answer answer)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_stop)
            return;
        m_pending.append(Pending{job, std::move(answer)});
        m_wake.wakeAll();
    }
    if (!isRunning()) {
        start();
        return;
    }
    // The storing thread may wake on this thread's processor and wait there while the window
    // paints the card (a millisecond and more, measured): it gets the processor first.
    QThread::yieldCurrentThread();
}

bool TCardSave::Busy() const
{
    QMutexLocker lock(&m_mutex);
    return m_running || !m_pending.isEmpty();
}

void TCardSave::run()
{
    TThreadConnection connection(m_source, TThreadConnection::LogFailures::Yes,
                                 TThreadConnection::OpenAt::FirstEnsure);
    for (;;) {
        Pending next;
        bool prepare = false;
        {
            QMutexLocker lock(&m_mutex);
            while (!m_stop && m_pending.isEmpty() && !m_prepare)
                m_wake.wait(&m_mutex);
            if (m_stop)
                return;
            prepare = std::exchange(m_prepare, false);
            if (!prepare) {
                next = m_pending.takeFirst();
                m_running = true;
            }
        }
        if (prepare) {
            if (connection.ensure())
                CodeNames::load(connection.database());
            continue;
        }
        // A connection that cannot be opened is logged by the connection; the store then
        // answers "not stored".
        connection.ensure();
        TCardOutcome outcome;
        try {
            outcome = Save(connection.database(), next.job);
        } catch (const std::exception &e) {
            TFileOper::WriteLog(u"保存国内人员信息失败,SaveLocalInfo中错误:"_s + QString::fromLocal8Bit(e.what()));
        } catch (...) {
            TFileOper::WriteLog(u"保存国内人员信息失败,SaveLocalInfo中错误:未知错误"_s);
        }
        {
            QMutexLocker lock(&m_mutex);
            m_running = false;
        }
        QMetaObject::invokeMethod(m_owner, [answer = std::move(next.answer), outcome] { answer(outcome); },
                                  Qt::QueuedConnection);
    }
}

namespace {

// The code of a name from the kept tables, or asked of the database when they could not be
// read; *answered false when the database did not answer (the code is then "").
QString codeOf(QSqlDatabase db, const QString &name, bool nation, bool *answered)
{
    bool known = false;
    CodeNames::load(db);
    const QString code = nation ? CodeNames::nationCode(db, name, &known) : CodeNames::regionCode(db, name, &known);
    if (known)
        return code;
    return nation ? TDM_Config::CodeByNameOn(db, u"002"_s, name, answered)
                  : TDM_Config::RegionIdByNameOn(db, name, answered);
}

} // namespace

TCardOutcome TCardSave::Save(QSqlDatabase db, TCardJob job)
{
    TCardOutcome outcome;
    TLPersonInfo &person = job.Person;
    bool regionAnswered = true;
    bool nationAnswered = true;
    if (job.RegionNameFailed) {
        // The reader's look-up went unanswered: this connection may well answer it.
        const QString name = TDM_Config::RegionNameWithFallbackOn(db, job.RegionCode, &regionAnswered);
        if (regionAnswered) {
            person.Region = name;
            outcome.RegionName = name;
        }
    }
    person.Nation = codeOf(db, person.Nation, true, &nationAnswered);
    // The region code follows the name shown, not the card's own code.
    person.Region = codeOf(db, person.Region, false, &regionAnswered);

    TPersonStoreSource source = TPersonStoreSource::station(db);
    source.terminalNum = [t = job.TerminalNum] { return t; };
    source.lastPersonId = [l = job.LastPersonId] { return l; };
    source.exePath = [e = job.ExePath] { return e; };
    source.compareFlags = [f = job.Settings.CompareFlags] { return f; };
    // The watch lists are looked up inside the statement that stores the person; the
    // comparison then alarms what that found (or looks up itself when the store went
    // another way).
    auto lookedUp = std::make_shared<std::optional<QList<QVariantList>>>();
    source.lookUpAlong = [db, settings = job.Settings, lookedUp](const TLPersonInfo &person) {
        const TPersonCompare::LookUp l = TPersonCompare(db, settings).LookUpStatement(person);
        return TPersonStoreSource::LookUpAlong{
            l.sql, l.binds, [lookedUp](const QList<QVariantList> &rows) { *lookedUp = rows; }};
    };
    source.compare = [db, settings = job.Settings, lookedUp, regionAnswered,
                      nationAnswered](const TLPersonInfo &person, const QString &cardPhoto, const QString &scenePhoto) {
        TPersonCompare comparer(db, settings);
        if (*lookedUp)
            comparer.UseLookedUp(**lookedUp);
        comparer.SetCodesUnanswered(!regionAnswered, !nationAnswered);
        return comparer.Func_CompareAlarmAPI(person, cardPhoto, scenePhoto);
    };
    TLPersonOper oper(source);

    person.PersonId = oper.NextGuestNum();

    QString cardPhoto;
    if (!job.Photo.isNull()) {
        cardPhoto = job.ExePath + u"Temp/CardPhoto.jpg"_s;
        QDir().mkpath(job.ExePath + u"Temp"_s);
        if (!job.Photo.save(cardPhoto, "JPG")) {
            QFile::remove(cardPhoto);
            TFileOper::WriteLog(u"保存国内人员信息失败,SaveLocalInfo中错误:"_s
                                + u"card photo could not be written to Temp/CardPhoto.jpg"_s);
            outcome.PersonId = person.PersonId;
            return outcome;
        }
    }
    oper.CountStoredPersons(job.TerminalNum, person.CollectType);
    outcome.Stored = oper.Func_AddPersionInfo(person, cardPhoto, QString());
    outcome.MaybeStored = !outcome.Stored && oper.MaybeStored();
    outcome.CompareFailed = oper.CompareFailed();
    outcome.PersonId = person.PersonId;
    if (!cardPhoto.isEmpty())
        QFile::remove(cardPhoto);
    return outcome;
}
