// TCardSave: a card's storing and comparing, on a thread of its own with its own connection,
// so that the window's thread never waits on the database while a card is stored.
//
// The collection form hands each card over as a job: the person as the form shows it (the
// nation and region as their names), the card photo, and the station's values of the moment
// (the worker reads nothing of the data modules). On its thread the worker
//   - turns the names into codes (CodeNames: both tables read once, at the first job or at
//     Prepare()),
//   - draws the person's id after the last one handed out (the store skips a taken one),
//   - stores the person with its photo and counts it (TLPersonOper, one statement where
//     the database allows), and compares it with the watch lists (TPersonCompare),
// and hands the outcome to the owner's thread. Every job is answered, also when the database
// cannot be reached (then as not stored).
//
// One card at a time: the form posts the next card only after the answer of the one before
// (Busy() says whether one is under way; a job posted while busy waits its turn).
//
// Destroying the object waits for the card under way (its answer is then dropped) and ends
// the thread.
#pragma once

#include "LPersonInfo.h"
#include "PersonCompare.h"
#include "ThreadConnection.h"

#include <QImage>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <optional>

struct TCardJob {
    TLPersonInfo Person;        // as the form shows it; Nation and Region hold names
    // The card's own region code, and whether the reader could not look its name up (the
    // database did not answer; Person.Region is then empty): the store asks again.
    QString RegionCode;
    bool RegionNameFailed = false;
    QImage Photo;               // null: the card had none
    QString ExePath;            // program folder (the photo is staged in its Temp folder)
    QString TerminalNum;        // of the person ids and the day's count
    QString LastPersonId;       // the last id handed out
    TCompareSettings Settings;  // the comparison's settings of the moment
};

struct TCardOutcome {
    bool Stored = false;        // the person and its photo are stored (and counted)
    bool MaybeStored = false;   // not stored, but the person row may be there all the same
    bool CompareFailed = false; // a watch-list check could not run
    QString PersonId;           // the id the person was stored under
    // The region name the store found for a card whose reader could not look it up; empty
    // otherwise.
    QString RegionName;
};

class TCardSave : public QThread
{
public:
    using Answer = std::function<void(const TCardOutcome &)>;

    // owner: the object whose thread receives the answers (and which deletes this).
    explicit TCardSave(QObject *owner);
    ~TCardSave() override;

    // Reads the code tables on the worker's connection ahead of the first card.
    void Prepare();
    void Post(const TCardJob &job, Answer answer);
    bool Busy() const;

    // The job itself, on the calling thread's connection db (the worker calls it; the
    // benchmarks time it).
    static TCardOutcome Save(QSqlDatabase db, TCardJob job);

protected:
    void run() override;

private:
    struct Pending {
        TCardJob job;
        Answer answer;
    };
    QObject *m_owner;
    TThreadConnection::Source m_source;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stop = false;
    bool m_prepare = false;
    bool m_running = false;
    QList<Pending> m_pending;
};
