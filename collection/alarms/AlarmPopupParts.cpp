/*
 * Helpers for the alarm pop-ups: loading pictures from the program folder, the sex text, placing
 * labels, finding the next alarm to show, marking it shown, and dragging the window.
 * firstUnshownAlarm and markShown both work with TAlarmPopupStack when one exists. The first skips
 * alarms the stack noted as shown but not yet marked; the second hands the write to the stack's
 * thread. Without a stack, markShown writes on the data module's connection. HeaderDrag keeps the
 * press offset from one event to the next.
 */
#include "AlarmPopupParts.h"

#include "AlarmPopupStack.h"
#include "DbAccess.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace AlarmPopup {

namespace {

QString exePath()
{
    // The data module's folder is used when it exists, else the one TSysOper reports.
    if (TDM_Main *dm = TDM_Main::instance())
        return dm->ExePath;
    return TSysOper::GetExePath();
}

} // namespace

void loadPicture(QLabel *label, const QString &relative, bool mustExist)
{
    // relative is appended as it stands, with no separator added.
    const QString path = exePath() + relative;
    // With mustExist false the load is still tried; a failed load leaves the label's pixmap
    // unchanged.
    if (mustExist && !QFile::exists(path))
        return;
    QPixmap pixmap;
    if (pixmap.load(path))
        label->setPixmap(pixmap);
}

QString sexText(const QString &code)
{
    if (code == u"1"_s)
        return u"男性"_s;
    if (code == u"2"_s)
        return u"女性"_s;
    return u"未知"_s;
}

QLabel *makeLabel(QWidget *parent, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

bool firstUnshownAlarm(TDM_Main *dm, const QString &table, const QString &alarmType, QSqlRecord *row)
{
    const TAlarmPopupStack *stack = TAlarmPopupStack::instance();
    // Rows are read once, in order, so forward-only suffices. The order gives the oldest alarm
    // first, with ties broken by id. The table name is concatenated, while the type and terminal
    // are bound.
    QSqlQuery q(dm->database());
    q.setForwardOnly(true);
    QString error;
    if (!DbAccess::run(q, u"SELECT * FROM "_s + table
                              + u" WHERE F_IsShow = '0' AND F_AlarmType = ? "
                                "AND F_TerminalNum = ? ORDER BY F_AlarmTime,F_AlarmId"_s,
                       QVariantList{alarmType, dm->TerminalNum()}, &error, DbAccess::Quiet)) {
        TFileOper::WriteLog(u"查询报警信息失败，错误原因:"_s + error);
        return false;
    }
    while (q.next()) {
        // The id is trimmed before it is looked up among the ids the stack noted.
        if (stack && stack->ShownUnmarked(table).contains(q.value(u"F_AlarmId"_s).toString().trimmed()))
            continue;
        *row = q.record();
        return true;
    }
    // The loop can also end because a fetch failed, not because the rows ran out; lastError tells
    // the two apart.
    if (q.lastError().isValid())
        TFileOper::WriteLog(u"查询报警信息失败，错误原因:"_s + q.lastError().text());
    return false;
}

bool markShown(const QString &table, const QString &alarmId)
{
    // The station's pop-ups: off the window's thread.
    if (TAlarmPopupStack *stack = TAlarmPopupStack::instance()) {
        stack->MarkShown(table, alarmId);
        return true;
    }
    TDM_Main *dm = TDM_Main::instance();
    // Preset, so that the log has a reason when there is no data module.
    QString error = u"no data module"_s;
    if (dm && DbAccess::execute(dm->database(), u"UPDATE "_s + table + u" SET F_IsShow = '1' WHERE F_AlarmId = ?"_s,
                                QVariantList{alarmId}, &error, DbAccess::Quiet))
        return true;
    TFileOper::WriteLog(u"更新报警显示标志位时失败,错误原因:"_s + error);
    return false;
}

bool HeaderDrag::handle(QWidget *window, QEvent *event)
{
    const auto type = event->type();
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        m_dragging = true;
        // For a press at (600, 400) with the frame at (500, 300), the offset is (100, 100). A move
        // to (650, 420) then puts the frame at (550, 320).
        m_offset = mouse->globalPosition().toPoint() - window->frameGeometry().topLeft();
        return true;
    }
    if (type == QEvent::MouseMove && m_dragging) {
        window->move(mouse->globalPosition().toPoint() - m_offset);
        return true;
    }
    // The release of any button ends the drag. It returns false, so the release still reaches the
    // owner's handling.
    if (type == QEvent::MouseButtonRelease)
        m_dragging = false;
    return false;
}

} // namespace AlarmPopup
