// TFrm_DealAlarm (caption "处理预警信息"): records how one list alarm of T_AlarmInfo was
// handled: caught or not, when (to the minute), a note, and the logged-in operator.
//
// GUI thread. The opener creates it with a parent window, sets AlarmId and opens it with
// open() (modal to its parent window only, so the alarm pop-ups stay usable) and reads
// IsDealt when finished() arrives; WA_DeleteOnClose is the opener's choice. "取 消" and Esc
// close it without storing anything; "处 理" checks the input (a box of the application,
// caption "提示", for the first failing check) and stores it. A handling that changes no
// row (empty or unknown alarm id) is a failure: "处理失败", the dialog stays open.
#pragma once

#include <QDialog>
#include <QString>
#include <QTime>

class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TFrm_DealAlarm : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_DealAlarm(QWidget *parent = nullptr);

    QString AlarmId;
    bool IsDealt = false;

    // The masked time text as typed: "yyyy-MM-dd HH:mm" with "_" for blanks.
    QString DealTimeText() const;

    // Runs the checks in order and stores the handling; true when stored (and the dialog
    // accepted).
    bool Btn_DealClick();
    // Stores the five handling columns (TDM_Main::DealAlarmInfo); true when it changed the
    // alarm's row.
    bool DealAlarmInfo();
    void Btn_CancelClick();
    void Dtp_DealTimeChange();

    QRadioButton *Rbt_Yes = nullptr;
    QRadioButton *Rbt_Not = nullptr;
    QDateEdit *Dtp_DealTime = nullptr;
    QLineEdit *MEd_DealTime = nullptr;
    QPlainTextEdit *Me_DealNote = nullptr;
    QPushButton *Btn_Deal = nullptr;
    QPushButton *Btn_Cancel = nullptr;

    static constexpr int MaxNoteBytes = 250;   // in the GBK code page

private:
    QTime m_pickerTime;   // the time of day the picker carries (set at creation)
};
