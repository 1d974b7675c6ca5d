// Parts the two alarm pop-ups (TFrm_PopupAlarm, TFrm_NationAlarm) are built from: their
// pictures, labels, the sex text and dragging the frameless window by its header.
#pragma once

#include <QPoint>
#include <QSet>
#include <QString>

class QEvent;
class QLabel;
class QRect;
class QSqlRecord;
class QWidget;
class TDM_Main;

namespace AlarmPopup {

// Loads a picture of the program folder into the label; the label keeps what it had when
// the file is missing or unreadable. mustExist: skip the load when there is no such file.
void loadPicture(QLabel *label, const QString &relative, bool mustExist);

// "男性" / "女性" / "未知" for the sex code.
QString sexText(const QString &code);

QLabel *makeLabel(QWidget *parent, const QString &text, const QRect &geometry);

// The oldest alarm of this station in `table` (T_AlarmInfo / T_AlarmGWRY) of that type not
// yet shown, leaving out those shown in this run but not marked (TAlarmPopupStack). False
// when there is none; a failing query is logged.
bool firstUnshownAlarm(TDM_Main *dm, const QString &table, const QString &alarmType, QSqlRecord *row);

// Sets F_IsShow of the alarm in `table`: with the station's pop-up stack on its marking thread
// (TAlarmPopupStack::MarkShown; true at once), without one here. A failure is logged; the
// alarm was shown to the operator all the same and the stack does not put it up again.
bool markShown(const QString &table, const QString &alarmId);

// Moves the frameless window while the left button is held on its header label.
class HeaderDrag
{
public:
    // An event of the header label; true when it was taken.
    bool handle(QWidget *window, QEvent *event);

private:
    QPoint m_offset;
    bool m_dragging = false;
};

} // namespace AlarmPopup
