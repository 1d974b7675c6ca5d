#include "AlarmPopupStack.h"

#include "MainDataModule.h"
#include "SoundPlayer.h"

#include <QEvent>
#include <QThread>
#include <QVariant>
#include <QWidget>

TAlarmPopupStack::TAlarmPopupStack(QObject *parent)
    : QObject(parent)
{
}

TAlarmPopupStack::~TAlarmPopupStack()
{
    for (const QPointer<QWidget> &p : std::as_const(m_open)) {
        if (p)
            p->removeEventFilter(this);
    }
}

bool TAlarmPopupStack::FailedToLoad(const QWidget *popup)
{
    const QVariant loaded = popup->property("Loaded");
    return loaded.isValid() && !loaded.toBool();
}

int TAlarmPopupStack::OpenCount() const
{
    int n = 0;
    for (const QPointer<QWidget> &p : m_open)
        n += p ? 1 : 0;
    return n;
}

bool TAlarmPopupStack::Show(QWidget *popup, const QRect &area)
{
    TDM_Main *dm = TDM_Main::instance();
    if (!dm || !popup)
        return false;
    const int bottom = area.y() + area.height();
    // Upwards from the bottom, one pop-up height apart; once the next one would leave the work
    // area the stack starts again at the bottom.
    int top = bottom - Step - Step * dm->PopupStackCount;
    if (top < area.y()) {
        top = bottom - Step;
        dm->PopupStackCount = 0;
    }
    top = qMax(top, area.y());
    dm->PopupTop = top;
    const int left = qMax(area.x(), area.x() + area.width() - popup->width() - 10);
    popup->move(left, top);

    popup->installEventFilter(this);
    connect(popup, &QObject::destroyed, this, [this](QObject *o) { gone(o); });
    m_open.append(popup);
    const int before = dm->PopupStackCount;
    popup->show();
    if (FailedToLoad(popup)) {
        // An empty pop-up would leave the alarm unshown, and the next pop-up of this type
        // would show this alarm in place of its own: no pop-up, no place in the stack.
        popup->close();
        dm->PopupStackCount = before;
        return false;
    }
    // The pop-up counts itself when it is shown; one that does not is counted here, so the
    // next one never lands on top of it.
    if (dm->PopupStackCount == before)
        ++dm->PopupStackCount;
    popup->setProperty("orvoStackCount", dm->PopupStackCount);
    return true;
}

bool TAlarmPopupStack::eventFilter(QObject *watched, QEvent *event)
{
    // A pop-up counts as closed once it is hidden (closing never shows it again); minimising
    // it does not count.
    if (event->type() == QEvent::Hide && !event->spontaneous() && watched->isWidgetType())
        gone(watched);
    return QObject::eventFilter(watched, event);
}

void TAlarmPopupStack::gone(QObject *popup)
{
    // Called for the hide of a pop-up and again when it is destroyed; only the first call for
    // a pop-up still on the list counts (one destroyed without being hidden shows up as an
    // emptied pointer).
    bool wasOpen = false;
    for (qsizetype i = m_open.size() - 1; i >= 0; --i) {
        QObject *p = m_open.at(i).data();
        if (!p || p == popup) {
            wasOpen = true;
            m_open.removeAt(i);
        }
    }
    if (!wasOpen)
        return;
    if (QWidget *w = qobject_cast<QWidget *>(popup))
        w->removeEventFilter(this);
    TDM_Main *dm = TDM_Main::instance();
    Orvo::SoundPlayer &player = Orvo::SoundPlayer::instance();
    if (m_open.isEmpty()) {
        if (dm)
            dm->PopupStackCount = 0;
        player.stop();
        return;
    }
    // Other pop-ups are still open: the alarm keeps sounding and the stack keeps its height,
    // whatever the closed pop-up did on its way out.
    if (dm && dm->PopupStackCount == 0) {
        const QPointer<QWidget> &latest = m_open.constLast();
        dm->PopupStackCount = latest ? latest->property("orvoStackCount").toInt() : 0;
    }
    if (!player.isPlaying() && !m_soundFile.isEmpty() && !m_silenced)
        player.playFile(m_soundFile, Orvo::SoundPlayer::Loop | Orvo::SoundPlayer::UseDefault);
}

void TAlarmPopupStack::RestartSound(const QString &file, int pauseMs)
{
    m_soundFile = file;
    Orvo::SoundPlayer &player = Orvo::SoundPlayer::instance();
    player.stop();
    if (m_silenced || OpenCount() == 0)
        return;
    if (pauseMs > 0)
        QThread::msleep(pauseMs);
    player.playFile(file, Orvo::SoundPlayer::Loop | Orvo::SoundPlayer::UseDefault);
}

void TAlarmPopupStack::Silence()
{
    m_silenced = true;
    Orvo::SoundPlayer::instance().stop();
}
