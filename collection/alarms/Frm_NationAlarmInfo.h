// TFrm_NationAlarmInfo (caption "预警详情"): one nation/region alarm of T_AlarmGWRY: the
// passenger with both photos and one sentence that states the scheme entry that matched.
// Nation/region alarms carry no handling.
//
// GUI thread. The opener creates it, sets AlarmId and shows it: from the nation pop-up as a
// window of its own (show(), WA_DeleteOnClose), from the nation/region alarm query with
// open(). The first show loads the alarm (FormShow). Esc, "关 闭" and the close box close it.
#pragma once

#include "AlarmDetailParts.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TFrm_NationAlarmInfo : public TAlarmDetailForm
{
    Q_OBJECT
public:
    explicit TFrm_NationAlarmInfo(QWidget *parent = nullptr);

    void FormShow() override;
    bool LoadAlarmInfo();
    // The scheme entry ("<region part>|<nation part>") as the sentence in Me_Note.
    void ShowSchemeText(const QString &scheme);
    // The sentence alone (used by ShowSchemeText).
    static QString SchemeSentence(const QString &scheme);

    QLabel *Lb_PersonInfo = nullptr;
    QPlainTextEdit *Me_Note = nullptr;
};
