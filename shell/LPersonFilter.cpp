/*
 * Builds the domestic person filter dialog and turns its inputs into a query condition. The
 * constructor lays out the rows through TPersonFilterBase's helpers, presets the upload time range
 * to the day the dialog was created and fills the gate list from Config/ZJList.txt. BuildFilter
 * adds one condition for each input that holds a choice. Return or Enter in a text field moves the
 * focus on.
 */
#include "LPersonFilter.h"

#include "BlankOper.h"
#include "OrvoStyle.h"
#include "ZARNPublic.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

using namespace Qt::StringLiterals;

TFrm_LPersonFilter::TFrm_LPersonFilter(QWidget *parent)
    : TPersonFilterBase(u"国内人员过滤"_s,
                        u"获取国内人员过滤查询语句失败,Frm_LPersonFilter->GetFilterStr中错误:"_s, parent)
{
    Ed_Name = addEditRow(u"人员姓名"_s);
    Ed_IDCard = addEditRow(u"证件号码"_s);
    addRadioRow(u"人员性别"_s, {u"全部"_s, u"男"_s, u"女"_s}, {&Rbt_SexAll, &Rbt_Nan, &Rbt_Nv});
    Cb_CollectType = newCombo();
    Cb_CollectType->addItems({u"9-全部"_s, u"0-二代证读卡采集"_s, u"1-手工采集"_s, u"2-闸机采集"_s});
    // Index -1 leaves the combo with no choice, so BuildFilter adds no condition until one is
    // picked.
    Cb_CollectType->setCurrentIndex(-1);
    Cb_ZJList = newCombo();
    addRow(u"采集方式"_s, Cb_CollectType);
    addRow(u"闸机编号"_s, Cb_ZJList);
    addRadioRow(u"是否上传"_s, {u"全部"_s, u"未上传"_s, u"已上传"_s}, {&Rbt_LAll, &Rbt_LNotUpload, &Rbt_LUpload});
    addTimeRow(u"上传时间"_s, &MEd_LStartTime, &Dtp_LStartTime, &MEd_LEndTime, &DTP_LEndTime);
    // The whole day the dialog was created.
    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
    MEd_LStartTime->setText(today + u" 00:00"_s);
    MEd_LEndTime->setText(today + u" 23:59"_s);
    for (QLineEdit *e : {Ed_Name, Ed_IDCard, MEd_LStartTime, MEd_LEndTime}) {
        OrvoStyle::ColourOnFocus(e);
        e->installEventFilter(this);
    }
    finishLayout();
    LoadZJList();
}

void TFrm_LPersonFilter::LoadZJList()
{
    // Cleared first so calling it again does not duplicate entries; on a read failure the list
    // stays empty.
    Cb_ZJList->clear();
    QStringList lines;
    QString error;
    if (!TBlankOper::ReadListFile(TSysOper::GetExePath() + u"Config/ZJList.txt"_s, lines, &error)) {
        TFileOper::WriteLog(u"加载闸机编号列表失败,错误原因:"_s + error);
        return;
    }
    Cb_ZJList->addItems(lines);
    // "全部" goes to index 0 in front of the file's lines, so index 0 and no choice both mean any
    // gate.
    Cb_ZJList->insertItem(0, u"全部"_s);
    Cb_ZJList->setCurrentIndex(-1);
}

void TFrm_LPersonFilter::BuildFilter(TFilterCondition *condition) const
{
    addContainsText(condition, u"F_Name"_s, Ed_Name);
    addContainsText(condition, u"F_CardNum"_s, Ed_IDCard);
    addChoice(condition, u"F_Sex"_s, Rbt_SexAll, Rbt_Nan, u"1"_s, u"2"_s);
    addChoice(condition, u"F_IsUpload"_s, Rbt_LAll, Rbt_LUpload, u"1"_s, u"0"_s);
    // Only real choices count: index 0 is the all entry. The code is the text before "-", e.g.
    // "1-手工采集" gives "1".
    if (Cb_CollectType->currentIndex() > 0)
        condition->addEquals(u"F_COLLECTTYPE"_s, TStrOper::GetStrBefore(Cb_CollectType->currentText(), u'-'));
    if (Cb_ZJList->currentIndex() > 0)
        // The gate number: the trimmed text before the first "-" ("" without one).
        condition->addEquals(u"F_CLIENTID"_s, TStrOper::GetStrBefore(Cb_ZJList->currentText(), u'-'));
    // The time bounds are always passed; the two edits start as today 00:00 to 23:59.
    addTimeBounds(condition, MEd_LStartTime, MEd_LEndTime);
}

bool TFrm_LPersonFilter::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (edit) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Return and Enter move the focus to the next field instead of reaching the dialog's
            // default handling; any other event goes to the base class.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                focusNextChild();
                return true;
            }
        }
    }
    return TPersonFilterBase::eventFilter(watched, event);
}
