// TAlarmPopupStack: everything the station keeps about its alarm pop-ups: the open list-alarm
// pop-ups and where the next one goes, the alarms shown but left unmarked, and the looping
// alarm sound that lasts as long as one of them is open.
//
// Owned by TFrm_Main (GUI thread), one per station; instance() is that one (nullptr while
// none exists), through which the pop-ups and the configuration form reach it. The main
// window creates a list pop-up and hands it to Show(), which places it upwards from the
// bottom-right corner of the work area, one pop-up height apart (StackCount() places taken,
// Top() of the latest; back to the bottom once the next one would leave the work area or
// none is open), shows it and follows it until it is hidden or destroyed. Closing the last
// one stops the sound and empties the stack; closing another keeps both. The pop-ups own
// themselves; the stack only watches them.
//
// A pop-up that loads an alarm has its row marked shown through the stack (MarkShown), off
// the window's thread; until the mark has landed, or when it fails, the alarm is noted here
// (NoteShownUnmarked) and later pop-ups of that table pass over it (ShownUnmarked), so the
// operator never sees it twice in this run. Pop-ups shown without a stack (tests) keep no such list.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>

class QWidget;
class QTimer;
class TBackgroundQuery;

class TAlarmPopupStack : public QObject
{
    Q_OBJECT
public:
    explicit TAlarmPopupStack(QObject *parent = nullptr);
    ~TAlarmPopupStack() override;

    // The station's stack, nullptr while there is none.
    static TAlarmPopupStack *instance();

    static constexpr int Step = 320;   // height of one list pop-up in the stack

    // Places and shows the pop-up. False when it could not load its alarm: it is closed again
    // and takes no place, so the alarm can be announced again.
    bool Show(QWidget *popup, const QRect &workArea);
    // Pop-ups open (shown and not yet closed); while there are any, the alarm sounds.
    int OpenCount() const;
    // Places taken in the stack (0 once none is open) and the top of the latest pop-up placed
    // (at creation: a pop-up height above the bottom of the primary screen's work area).
    int StackCount() const { return m_stackCount; }
    int Top() const { return m_top; }

    // Alarms of `table` (T_AlarmInfo, T_AlarmGWRY) shown in this run whose row may not be
    // marked shown yet (its mark under way, or failed).
    const QSet<QString> &ShownUnmarked(const QString &table) const;
    void NoteShownUnmarked(const QString &table, const QString &alarmId);
    // Marks the alarm's row shown on the stack's marking thread, which has a connection of its
    // own: the write waits for the server's disk, the window's thread does not. The alarm is
    // noted at once (NoteShownUnmarked), so later pop-ups pass over it whether or not the mark
    // has landed; a failed mark is logged (once) and the alarm stays noted. A mark the database
    // did not answer (its statement failed for want of it, waited past the server's lock or
    // statement time-out for a row another session held, or the marking thread could not
    // connect) is written again every MarkRetryMs until it lands, so a station started afresh
    // does not raise the alarm a second time; one the database refused is not.
    void MarkShown(const QString &table, const QString &alarmId);
    static constexpr int MarkRetryMs = 2000;
    // Marks asked for and not yet answered by the database (written or refused).
    int UnwrittenMarks() const { return int(m_unwritten.size()); }

    // The alarm sound of the latest notice: any sound is stopped at once, and after pauseMs the
    // file loops while a pop-up is open (a loop with none to close would never end). The pause
    // runs on a timer, not on the window's thread: a newer notice starts it again, and when the
    // last pop-up is closed meanwhile nothing plays.
    void RestartSound(const QString &file, int pauseMs);
    // True while a restarted sound waits out its pause.
    bool SoundPending() const;
    // From now on nothing starts the sound again (the program is ending).
    void Silence();

    // A pop-up that could not load its alarm says so through its "Loaded" property; a widget
    // without one counts as loaded.
    static bool FailedToLoad(const QWidget *popup);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void gone(QObject *popup);
    void playAfterPause();
    void postMark(const QString &table, const QString &alarmId, bool firstTry);
    void retryMarks();

    QList<QPointer<QWidget>> m_open;
    int m_stackCount = 0;
    int m_top = 0;
    QHash<QString, QSet<QString>> m_shownUnmarked;   // by table
    TBackgroundQuery *m_marks = nullptr;             // the marking thread, made at the first mark
    QSet<QPair<QString, QString>> m_unwritten;       // (table, alarm id) of the marks not yet answered
    QTimer *m_markRetry = nullptr;                   // single shot: the next try of those
    QString m_soundFile;
    QTimer *m_soundPause = nullptr;                  // single shot: the pause before the sound
    bool m_silenced = false;
};
