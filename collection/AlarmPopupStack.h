// TAlarmPopupStack: the open list-alarm pop-ups of the main window, where the next one goes,
// and the looping alarm sound that lasts as long as one of them is open.
//
// Owned by TFrm_Main (GUI thread). The main window creates a pop-up and hands it to Show(),
// which places it upwards from the bottom-right corner of the work area, one pop-up height
// apart (TDM_Main::PopupStackCount / PopupTop; back to the bottom once the next one would
// leave the work area or none is open), shows it and follows it until it is hidden or
// destroyed. Closing the last one stops the sound and empties the stack; closing another
// keeps both. The pop-ups own themselves; the stack only watches them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;

class TAlarmPopupStack : public QObject
{
    Q_OBJECT
public:
    explicit TAlarmPopupStack(QObject *parent = nullptr);
    ~TAlarmPopupStack() override;

    static constexpr int Step = 320;   // height of one list pop-up in the stack

    // Places and shows the pop-up. False when it could not load its alarm: it is closed again
    // and takes no place, so the alarm can be announced again.
    bool Show(QWidget *popup, const QRect &workArea);
    // Pop-ups open (shown and not yet closed).
    int OpenCount() const;

    // The alarm sound of the latest notice: any sound is stopped, and after pauseMs the file
    // loops while a pop-up is open (a loop with none to close would never end).
    void RestartSound(const QString &file, int pauseMs);
    // From now on nothing starts the sound again (the program is ending).
    void Silence();

    // A pop-up that could not load its alarm says so through its "Loaded" property; a widget
    // without one counts as loaded.
    static bool FailedToLoad(const QWidget *popup);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void gone(QObject *popup);

    QList<QPointer<QWidget>> m_open;
    QString m_soundFile;
    bool m_silenced = false;
};
