// TFrm_AlarmPersonInfo (caption "预警信息详情"): one list alarm of T_AlarmInfo in full: the
// passenger as collected with both photos, the copy of the watch-list entry that matched
// (T_AlarmZTRY / T_AlarmBKRY decoded from Base64, T_AlarmLKRY plain) and the handling state,
// with the button that opens the handling dialog.
//
// GUI thread. The opener creates it, sets AlarmId and shows it: from an alarm pop-up as a
// window of its own (show(), with WA_DeleteOnClose), from the alarm query with open() so
// that only the query waits. The first show loads everything (FormShow). "处理警情" opens
// TFrm_DealAlarm modal to this window only; when that reports success IsDealt becomes true
// and DealtChanged() is emitted. The form keeps showing the state it was opened with.
// Esc, Enter on "关 闭" and the close box all close it.
#pragma once

#include "AlarmDetailParts.h"
#include "Frm_DealAlarm.h"

#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;


class TFrm_AlarmPersonInfo : public TAlarmDetailForm
{
    Q_OBJECT
public:
    explicit TFrm_AlarmPersonInfo(QWidget *parent = nullptr);

    QString AlarmType;      // from the row
    bool IsDealt = false;

    void FormShow() override;
    bool LoadAlarmInfo();
    void LoadFugitiveInfo();
    void LoadControlledInfo();
    void LoadLocalWatchInfo();

    // Opens the handling dialog (not waiting for it); the dialog, or nullptr when the
    // button is disabled.
    TFrm_DealAlarm *Btn_DealAlarmClick();
    // The dialog opened last (while open).
    TFrm_DealAlarm *dealDialog() const { return m_deal; }


    QLabel *Lb_PersonInfo = nullptr;
    QLineEdit *Ed_TName = nullptr;
    QLineEdit *Ed_TBirthDay_Min = nullptr;
    QLineEdit *Ed_TBirthDay_Max = nullptr;
    QLineEdit *Ed_TCardNum = nullptr;
    QLineEdit *Ed_TCardNum18 = nullptr;
    QLineEdit *Ed_TSex = nullptr;
    QLabel *Lb_PersonType = nullptr;
    QLineEdit *Ed_TNation = nullptr;
    QLineEdit *Ed_TRegion = nullptr;
    QLineEdit *Ed_TAddress = nullptr;
    QLineEdit *Ed_TNowRegion = nullptr;
    QLineEdit *Ed_TNowAddress = nullptr;
    QLineEdit *Ed_ZbDw = nullptr;
    QLineEdit *Ed_ZBR = nullptr;
    QLineEdit *Ed_ZBLXFS = nullptr;
    QPlainTextEdit *Me_Note = nullptr;

    QLineEdit *Ed_DealTime = nullptr;
    QLineEdit *Ed_DealPerson = nullptr;
    QLineEdit *Ed_DealResult = nullptr;
    QLineEdit *Ed_DealNote = nullptr;

    QPushButton *Btn_DealAlarm = nullptr;

signals:
    // The handling dialog opened here stored a handling.
    void DealtChanged();

private:
    QPointer<TFrm_DealAlarm> m_deal;
};
