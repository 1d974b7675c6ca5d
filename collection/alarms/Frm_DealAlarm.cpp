/*
 * Records the handling of one alarm. The constructor builds the result radios, a masked time
 * editor beside a date picker and a note editor, then seeds the time with the current minute.
 * Btn_DealClick checks the input in order and calls DealAlarmInfo. DealAlarmInfo builds the stamp
 * and hands the values to TDM_Main::DealAlarmInfo. Only a successful store sets IsDealt and
 * accepts the dialog.
 */
#include "Frm_DealAlarm.h"

#include "ConfigDataModule.h"
#include "DatePickers.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Text format of the time editor; the mask needs a digit at each 9 and shows "_" for blank
// positions, so an incomplete entry still contains underscores and fails IsDateStr.
const QString TimeFormat = u"yyyy-MM-dd HH:mm"_s;
const QString TimeMask = u"9999-99-99 99:99;_"_s;

void warn(const QString &text)
{
    TVeskPublic::AppMessageBox(text, u"提示"_s, QMessageBox::Warning);
}
} // namespace

TFrm_DealAlarm::TFrm_DealAlarm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(u"Frm_DealAlarm"_s);
    setWindowTitle(u"处理预警信息"_s);
    setFixedSize(473, 294);

    auto *grid = new QGridLayout(this);
    auto *result = new QHBoxLayout;
    Rbt_Yes = new QRadioButton(u"已抓获"_s, this);
    Rbt_Not = new QRadioButton(u"未抓获"_s, this);
    result->addWidget(Rbt_Yes);
    result->addWidget(Rbt_Not);
    result->addStretch();
    grid->addWidget(new QLabel(u"处理结果"_s, this), 0, 0);
    grid->addLayout(result, 0, 1);

    auto *time = new QHBoxLayout;
    Dtp_DealTime = new QDateEdit(this);
    Dtp_DealTime->setCalendarPopup(true);
    Dtp_DealTime->setDisplayFormat(u"yyyy-MM-dd"_s);
    DatePickers::OpenWithKeys(Dtp_DealTime);
    MEd_DealTime = new QLineEdit(this);
    MEd_DealTime->setInputMask(TimeMask);
    MEd_DealTime->setMaximumWidth(150);
    time->addWidget(MEd_DealTime);
    time->addWidget(Dtp_DealTime);
    time->addStretch();
    grid->addWidget(new QLabel(u"处理时间"_s, this), 1, 0);
    grid->addLayout(time, 1, 1);

    Me_DealNote = new QPlainTextEdit(this);
    // Tab moves focus out of the note instead of inserting a tab.
    Me_DealNote->setTabChangesFocus(true);
    grid->addWidget(new QLabel(u"处理说明"_s, this), 2, 0, Qt::AlignTop);
    grid->addWidget(Me_DealNote, 2, 1);

    auto *buttons = new QHBoxLayout;
    Btn_Deal = new QPushButton(u"处 理"_s, this);
    Btn_Cancel = new QPushButton(u"取 消"_s, this);
    buttons->addStretch();
    buttons->addWidget(Btn_Deal);
    buttons->addWidget(Btn_Cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);

    // FormCreate
    const QDateTime now = QDateTime::currentDateTime();
    // Seconds are dropped; this hour and minute are reused every time the picker's date changes.
    m_pickerTime = QTime(now.time().hour(), now.time().minute());
    Dtp_DealTime->setDate(now.date());
    MEd_DealTime->setText(now.toString(TimeFormat));

    // Connected only after seeding, so the initial setDate does not rewrite the text a second
    // time.
    connect(Dtp_DealTime, &QDateEdit::dateChanged, this, [this] { Dtp_DealTimeChange(); });
    connect(Btn_Deal, &QPushButton::clicked, this, [this] { Btn_DealClick(); });
    connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
}

QString TFrm_DealAlarm::DealTimeText() const
{
    return MEd_DealTime->displayText();
}

void TFrm_DealAlarm::Dtp_DealTimeChange()
{
    // Picking a day rewrites the whole text and discards a time typed by hand: created at 14:37,
    // picking another day gives that day at 14:37.
    MEd_DealTime->setText(QDateTime(Dtp_DealTime->date(), m_pickerTime).toString(TimeFormat));
}

void TFrm_DealAlarm::Btn_CancelClick()
{
    reject();
}

bool TFrm_DealAlarm::Btn_DealClick()
{
    // Checks stop at the first failure, each with its own box; for the time and the note, focus
    // moves to the editor at fault.
    if (!Rbt_Yes->isChecked() && !Rbt_Not->isChecked()) {
        warn(u"请选择【处理结果】"_s);
        return false;
    }
    if (!TDateOper::IsDateStr(DealTimeText(), true)) {
        warn(u"请填写【处理时间】"_s);
        MEd_DealTime->setFocus();
        return false;
    }
    // The column holds bytes of the system code page: a Chinese character takes two.
    if (Gbk::encode(Me_DealNote->toPlainText()).size() > MaxNoteBytes) {
        warn(u"【处理意见】不能超过250个字符"_s);
        Me_DealNote->setFocus();
        return false;
    }
    // Only a stored handling reaches the success box; a failed store logs its reason and keeps the
    // dialog open.
    if (!DealAlarmInfo()) {
        warn(u"处理失败"_s);
        return false;
    }
    TVeskPublic::AppMessageBox(u"处理成功"_s, u"提示"_s, QMessageBox::Information);
    IsDealt = true;
    accept();
    return true;
}

bool TFrm_DealAlarm::DealAlarmInfo()
{
    // The result is "1" for caught and "0" for not; the stamp must come back with 12 characters
    // and is stored with "00" appended, 14 in all; the note is trimmed, and the operator is empty
    // without a config module.
    const QString result = Rbt_Yes->isChecked() ? u"1"_s : u"0"_s;
    const QString stamp = TDateOper::FormatDateStr(DealTimeText(), true);
    TDM_Config *cfg = TDM_Config::instance();
    const QString person = cfg ? cfg->UserInfo.UserName : QString();
    QString error;
    TDM_Main *dm = TDM_Main::instance();
    // The first failing precondition supplies the error; when the data module call fails its own
    // error text is used, and every failure path reaches the log line.
    if (AlarmId.trimmed().isEmpty()) {
        error = u"没有要处理的预警编号"_s;
    } else if (stamp.size() != 12) {
        error = u"处理时间无效:"_s + DealTimeText();
    } else if (!dm) {
        error = u"数据模块未创建"_s;
    } else if (dm->DealAlarmInfo(AlarmId, result, stamp + u"00"_s, Me_DealNote->toPlainText().trimmed(),
                                 person, &error)) {
        return true;
    }
    TFileOper::WriteLog(u"处理预警信息失败,DealAlarmInfo错误原因:"_s + error);
    return false;
}
