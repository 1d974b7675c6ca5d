#include "AlarmPopupStack.h"

#include "BackgroundQuery.h"
#include "DbAccess.h"
#include "MainDataModule.h"
#include "SoundPlayer.h"
#include "ZARNPublic.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

TAlarmPopupStack *s_instance = nullptr;

} // namespace

TAlarmPopupStack::TAlarmPopupStack(QObject *parent)
    : QObject(parent)
{
    s_instance = this;
    m_soundPause = new QTimer(this);
    m_soundPause->setSingleShot(true);
    connect(m_soundPause, &QTimer::timeout, this, &TAlarmPopupStack::playAfterPause);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = gui->primaryScreen())
            m_top = screen->availableGeometry().bottom() + 1 - Step;
    }
}

TAlarmPopupStack::~TAlarmPopupStack()
{
    if (s_instance == this)
        s_instance = nullptr;
    for (const QPointer<QWidget> &p : std::as_const(m_open)) {
        if (p)
            p->removeEventFilter(this);
    }
}

TAlarmPopupStack *TAlarmPopupStack::instance()
{
    return s_instance;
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

const QSet<QString> &TAlarmPopupStack::ShownUnmarked(const QString &table) const
{
    static const QSet<QString> none;
    const auto it = m_shownUnmarked.constFind(table);
    return it == m_shownUnmarked.cend() ? none : *it;
}

void TAlarmPopupStack::NoteShownUnmarked(const QString &table, const QString &alarmId)
{
    m_shownUnmarked[table].insert(alarmId);
}

void TAlarmPopupStack::MarkShown(const QString &table, const QString &alarmId)
{
    NoteShownUnmarked(table, alarmId);
    m_unwritten.insert({table, alarmId});
    postMark(table, alarmId, true);
    if (!m_markRetry) {
        m_markRetry = new QTimer(this);
        m_markRetry->setSingleShot(true);
        connect(m_markRetry, &QTimer::timeout, this, &TAlarmPopupStack::retryMarks);
    }
    if (!m_markRetry->isActive())
        m_markRetry->start(MarkRetryMs);
}

void TAlarmPopupStack::postMark(const QString &table, const QString &alarmId, bool firstTry)
{
    if (!m_marks)
        m_marks = new TBackgroundQuery(this);
    // table is one of the two alarm tables, never outside input. The answer says whether the
    // mark is to be tried again: only when the database did not answer, or gave up waiting for
    // a row another session held (a refusal would be refused again). While the thread cannot
    // connect it runs no job and gives no answer: the mark stays unwritten and is posted again
    // at the next try. Logged once per alarm, not at every try of an outage.
    m_marks->post(table + u'|' + alarmId,
                  [table, alarmId, firstTry] {
                      TDM_Main *dm = TDM_Main::instance();
                      if (!dm)
                          return QVariant(false);
                      QString error;
                      QSqlQuery q(dm->database());
                      if (DbAccess::run(q, u"UPDATE "_s + table + u" SET F_IsShow = '1' WHERE F_AlarmId = ?"_s,
                                        QVariantList{alarmId}, &error, DbAccess::Quiet))
                          return QVariant(false);
                      if (firstTry)
                          TFileOper::WriteLog(u"更新报警显示标志位时失败,错误原因:"_s + error);
                      const QSqlError failure = q.lastError();
                      return QVariant(DbAccess::databaseAway(dm->database(), failure)
                                      || DbAccess::timedOut(dm->database(), failure));
                  },
                  [this, table, alarmId](const QVariant &again) {
                      if (!again.toBool())
                          m_unwritten.remove({table, alarmId});
                  });
}

void TAlarmPopupStack::retryMarks()
{
    for (const auto &[table, alarmId] : std::as_const(m_unwritten))
        postMark(table, alarmId, false);
    if (!m_unwritten.isEmpty())
        m_markRetry->start(MarkRetryMs);
}

bool TAlarmPopupStack::Show(QWidget *popup, const QRect &area)
{
    if (!popup)
        return false;
    const int bottom = area.y() + area.height();
    // Upwards from the bottom, one pop-up height apart; once the next one would leave the work
    // area the stack starts again at the bottom.
    int top = bottom - Step - Step * m_stackCount;
    if (top < area.y()) {
        top = bottom - Step;
        m_stackCount = 0;
    }
    top = qMax(top, area.y());
    m_top = top;
    const int left = qMax(area.x(), area.x() + area.width() - popup->width() - 10);
    popup->move(left, top);

    popup->installEventFilter(this);
    connect(popup, &QObject::destroyed, this, [this](QObject *o) { gone(o); });
    m_open.append(popup);
    const int before = m_stackCount;
    popup->show();
    if (FailedToLoad(popup)) {
        // An empty pop-up would leave the alarm unshown, and the next pop-up of this type
        // would show this alarm in place of its own: no pop-up, no place in the stack.
        popup->close();
        m_stackCount = before;
        return false;
    }
    m_stackCount = before + 1;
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
    Orvo::SoundPlayer &player = Orvo::SoundPlayer::instance();
    if (m_open.isEmpty()) {
        m_stackCount = 0;
        m_soundPause->stop();
        player.stop();
        return;
    }
    // Other pop-ups are still open: the alarm keeps sounding, whatever took the channel
    // meanwhile, and the stack keeps its height. During a pause the timer starts it.
    if (!player.isPlaying() && !m_soundFile.isEmpty() && !m_silenced && !m_soundPause->isActive())
        player.playFile(m_soundFile, Orvo::SoundPlayer::Loop | Orvo::SoundPlayer::UseDefault);
}

void TAlarmPopupStack::RestartSound(const QString &file, int pauseMs)
{
    m_soundFile = file;
    m_soundPause->stop();
    Orvo::SoundPlayer::instance().stop();
    if (m_silenced || OpenCount() == 0)
        return;
    if (pauseMs > 0)
        m_soundPause->start(pauseMs);
    else
        playAfterPause();
}

bool TAlarmPopupStack::SoundPending() const
{
    return m_soundPause->isActive();
}

void TAlarmPopupStack::playAfterPause()
{
    if (m_silenced || OpenCount() == 0)
        return;
    Orvo::SoundPlayer::instance().playFile(m_soundFile, Orvo::SoundPlayer::Loop | Orvo::SoundPlayer::UseDefault);
}

void TAlarmPopupStack::Silence()
{
    m_silenced = true;
    m_soundPause->stop();
    Orvo::SoundPlayer::instance().stop();
}
