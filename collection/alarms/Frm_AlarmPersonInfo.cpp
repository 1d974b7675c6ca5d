/*
 * Shows one list alarm in full. The constructor lays out a panel for the matched watch-list entry
 * and a read-only handling panel. FormShow first reads the T_AlarmInfo row for the handling state,
 * the alarm type and the passenger panel. It then uses that type to read the copy of the matched
 * entry from one of three tables. Fugitive and surveillance copies share one fill routine driven
 * by a set of column names; the local-watch copy is read column by column as plain text. The
 * handling button opens TFrm_DealAlarm and reports a stored handling through IsDealt and
 * DealtChanged, without reloading the panels.
 */
#include "Frm_AlarmPersonInfo.h"

#include "AlarmDetailParts.h"
#include "AlarmPopupParts.h"
#include "Frm_DealAlarm.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace AlarmDetail;

namespace {

// Where one list copy keeps what the matched-entry panel shows.
struct CopyFields {
    // Table that holds the copy; readCopy reads the row of the alarm id from it.
    QString table;
    bool base64;            // fugitive and surveillance copies hold Base64 text
    QString name, birthMin, birthMax, cardNum, cardNum18, sex, nation, region, address,
        nowRegion, nowAddress, unit, director, contact, note;
    // Prefix of the log line written when the copy cannot be read; the returned error text is
    // appended to it.
    QString errorText;
};

// Column names of the fugitive copy, built once on the first call and kept from then on; the order
// of the initialiser must follow the member order of CopyFields.
const CopyFields &fugitiveCopy()
{
    static const CopyFields f{u"T_AlarmZTRY"_s, true, u"XM"_s, u"CSRQ_SX"_s, u"CSRQ_XX"_s,
                              u"SFZH"_s, u"SFZH18"_s, u"XB_DM"_s, u"MZ_DM"_s, u"HJD_QH"_s,
                              u"HJD_XZ"_s, u"XZD_QH"_s, u"XZD_XZ"_s, u"ZB_DWXC"_s, u"ZB_LXR"_s,
                              u"ZB_LXFS"_s, u"JYAQ"_s, u"获取在逃人员详情失败,错误原因:"_s};
    return f;
}

// Column names of the surveillance copy; here the unit column holds an organisation id that
// LoadControlledInfo turns into a name.
const CopyFields &controlledCopy()
{
    static const CopyFields f{u"T_AlarmBKRY"_s, true, u"F_NAME"_s, u"F_BIRTHDAYMIN"_s,
                              u"F_BIRTHDAYMAX"_s, u"F_CARDID"_s, u"F_CARDID18"_s, u"F_SEX"_s,
                              u"F_NATIONALITY"_s, u"F_HOMEREGION"_s, u"F_HOMEADDRESS"_s,
                              u"F_NOWREGION"_s, u"F_NOWADDRESS"_s, u"F_ORGID"_s, u"F_DIRECTOR"_s,
                              u"F_LINKWAY"_s, u"F_NOTE"_s, u"获取布控人员详情失败,错误原因:"_s};
    return f;
}

} // namespace

TFrm_AlarmPersonInfo::TFrm_AlarmPersonInfo(QWidget *parent)
    : TAlarmDetailForm(parent)
{
    setObjectName(u"Frm_AlarmPersonInfo"_s);
    setWindowTitle(u"预警信息详情"_s);
    resize(920, 660);
    QVBoxLayout *layout = formLayout();

    auto *matched = new QGroupBox(this);
    auto *mv = new QVBoxLayout(matched);
    Lb_PersonInfo = new QLabel(matched);
    QFont heading = Lb_PersonInfo->font();
    heading.setBold(true);
    Lb_PersonInfo->setFont(heading);
    mv->addWidget(Lb_PersonInfo);
    auto *grid = new QGridLayout;
    mv->addLayout(grid);
    // Every editor of the matched panel is read-only and owned by the group box.
    auto edit = [&] { return readOnlyEdit(matched); };
    // Each logical column takes two grid columns, the caption at 2*column and the editor to its
    // right; span widens the editor, e.g. the note at column 0 with span 3 covers grid columns 1
    // to 3.
    auto add = [&](int row, int column, QWidget *caption, QWidget *editor, int span = 1) {
        grid->addWidget(caption, row, column * 2);
        grid->addWidget(editor, row, column * 2 + 1, 1, span);
    };
    auto caption = [&](const QString &text) { return new QLabel(text, matched); };
    Ed_TName = edit();
    Ed_TCardNum = edit();
    Ed_TCardNum18 = edit();
    Ed_TSex = edit();
    Ed_TNation = edit();
    Ed_TRegion = edit();
    Ed_TAddress = edit();
    Ed_TNowRegion = edit();
    Ed_TNowAddress = edit();
    Ed_ZbDw = edit();
    Ed_ZBR = edit();
    Ed_ZBLXFS = edit();
    Ed_TBirthDay_Min = edit();
    Ed_TBirthDay_Max = edit();
    // Both birth bounds share one grid cell through a margin-free container, so the pair lines up
    // with the single editors.
    auto *birth = new QWidget(matched);
    auto *bh = new QHBoxLayout(birth);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->addWidget(Ed_TBirthDay_Min);
    bh->addWidget(new QLabel(u"至"_s, birth));
    bh->addWidget(Ed_TBirthDay_Max);
    // Kept as a member because the local-watch copy renames this caption to "人员类别" and reuses the
    // nation editor for the person category.
    Lb_PersonType = caption(u"人员民族"_s);
    add(0, 0, caption(u"人员姓名"_s), Ed_TName);
    add(0, 1, caption(u"出生日期"_s), birth);
    add(1, 0, caption(u"身份证号"_s), Ed_TCardNum);
    add(1, 1, caption(u"18位身份证号"_s), Ed_TCardNum18);
    add(2, 0, caption(u"人员性别"_s), Ed_TSex);
    add(2, 1, Lb_PersonType, Ed_TNation);
    add(3, 0, caption(u"户籍地区"_s), Ed_TRegion);
    add(3, 1, caption(u"户籍详址"_s), Ed_TAddress);
    add(4, 0, caption(u"现住区划"_s), Ed_TNowRegion);
    add(4, 1, caption(u"现住地址"_s), Ed_TNowAddress);
    add(5, 0, caption(u"主办单位"_s), Ed_ZbDw);
    add(5, 1, caption(u"主 办 人"_s), Ed_ZBR);
    add(6, 0, caption(u"主办联系方式"_s), Ed_ZBLXFS);
    Me_Note = new QPlainTextEdit(matched);
    Me_Note->setReadOnly(true);
    Me_Note->setFixedHeight(60);
    add(7, 0, caption(u"案情简介"_s), Me_Note, 3);
    layout->addWidget(matched);

    auto *deal = new QGroupBox(u"处理情况"_s, this);
    auto *dg = new QGridLayout(deal);
    Ed_DealTime = readOnlyEdit(deal);
    Ed_DealPerson = readOnlyEdit(deal);
    Ed_DealResult = readOnlyEdit(deal);
    Ed_DealNote = readOnlyEdit(deal);
    dg->addWidget(new QLabel(u"处理时间"_s, deal), 0, 0);
    dg->addWidget(Ed_DealTime, 0, 1);
    dg->addWidget(new QLabel(u"处理人"_s, deal), 0, 2);
    dg->addWidget(Ed_DealPerson, 0, 3);
    dg->addWidget(new QLabel(u"处理结果"_s, deal), 0, 4);
    dg->addWidget(Ed_DealResult, 0, 5);
    dg->addWidget(new QLabel(u"处理说明"_s, deal), 1, 0);
    dg->addWidget(Ed_DealNote, 1, 1, 1, 5);
    layout->addWidget(deal);

    Btn_DealAlarm = new QPushButton(u"处理警情"_s, this);
    connect(Btn_DealAlarm, &QPushButton::clicked, this, [this] { Btn_DealAlarmClick(); });
    addButtonRow({Btn_DealAlarm});
}

void TFrm_AlarmPersonInfo::FormShow()
{
    // Must run first because it sets AlarmType, which picks the copy below; if the row cannot be
    // read, AlarmType keeps its earlier value, so with the default empty value no copy is loaded
    // and the heading stays blank.
    LoadAlarmInfo();
    if (AlarmType == u"01") {
        Lb_PersonInfo->setText(u"在逃人员信息"_s);
        LoadFugitiveInfo();
    } else if (AlarmType == u"02") {
        Lb_PersonInfo->setText(u"布控人员信息"_s);
        LoadControlledInfo();
    } else if (AlarmType == u"03") {
        Lb_PersonInfo->setText(u"本地临控人员信息"_s);
        LoadLocalWatchInfo();
    }
}

bool TFrm_AlarmPersonInfo::LoadAlarmInfo()
{
    QSqlRecord row;
    QString error;
    // Only a non-empty error is logged; on failure both the handling fields and the passenger
    // panel stay blank.
    if (!readAlarmRow(u"T_AlarmInfo"_s, AlarmId, &row, &error)) {
        if (!error.isEmpty())
            TFileOper::WriteLog(u"获取报警人员详情失败,错误原因:"_s + error);
        return false;
    }
    // Only "1" counts as handled: the button becomes a disabled "已处理" and the stored handling is
    // shown; result "0" reads 未抓获 and any other value 已抓获, the same "0"/"1" that TFrm_DealAlarm
    // passes.
    if (field(row, u"F_IsDeal"_s) == u"1") {
        Btn_DealAlarm->setText(u"已处理"_s);
        Btn_DealAlarm->setEnabled(false);
        Ed_DealTime->setText(stampText(field(row, u"F_DealTime"_s)));
        Ed_DealPerson->setText(field(row, u"F_DealPerson"_s));
        Ed_DealNote->setText(field(row, u"F_DealNote"_s));
        Ed_DealResult->setText(field(row, u"F_DealResult"_s) == u"0" ? u"未抓获"_s : u"已抓获"_s);
    } else {
        // The other handling fields stay empty for an alarm not yet handled.
        Ed_DealTime->setText(u"未处理"_s);
    }
    AlarmType = field(row, u"F_AlarmType"_s);
    Pnl_Person->fill(row, AlarmId);
    return true;
}

namespace {

// Fills the matched-entry panel from a fugitive or surveillance copy (Base64 text).
void fillDecoded(TFrm_AlarmPersonInfo *f, const CopyFields &c, const QSqlRecord &row)
{
    // Each column is Base64-decoded before it is formatted: birth bounds go through dateText,
    // codes through sexText, nationName and regionName; the unit editor is left to the caller
    // because the two copies keep it differently.
    auto v = [&](const QString &name) { return TStrOper::DecodeBase64(field(row, name)); };
    f->Ed_TName->setText(v(c.name));
    f->Ed_TBirthDay_Min->setText(dateText(v(c.birthMin)));
    f->Ed_TBirthDay_Max->setText(dateText(v(c.birthMax)));
    f->Ed_TCardNum->setText(v(c.cardNum));
    f->Ed_TCardNum18->setText(v(c.cardNum18));
    f->Ed_TSex->setText(AlarmPopup::sexText(v(c.sex)));
    f->Ed_TNation->setText(nationName(v(c.nation)));
    f->Ed_TRegion->setText(regionName(v(c.region)));
    f->Ed_TAddress->setText(v(c.address));
    f->Ed_TNowRegion->setText(regionName(v(c.nowRegion)));
    f->Ed_TNowAddress->setText(v(c.nowAddress));
    f->Ed_ZBR->setText(v(c.director));
    f->Ed_ZBLXFS->setText(v(c.contact));
    f->Me_Note->setPlainText(v(c.note));
}

// On failure the copy's own prefix is logged, but only when an error text came back; the caller
// then leaves the matched panel blank.
bool readCopy(const CopyFields &c, const QString &alarmId, QSqlRecord *row)
{
    QString error;
    if (readAlarmRow(c.table, alarmId, row, &error))
        return true;
    if (!error.isEmpty())
        TFileOper::WriteLog(c.errorText + error);
    return false;
}

} // namespace

void TFrm_AlarmPersonInfo::LoadFugitiveInfo()
{
    const CopyFields &c = fugitiveCopy();
    QSqlRecord row;
    if (!readCopy(c, AlarmId, &row))
        return;
    fillDecoded(this, c, row);
    // The fugitive copy keeps the unit as text, so it is shown just as decoded.
    Ed_ZbDw->setText(TStrOper::DecodeBase64(field(row, c.unit)));
}

void TFrm_AlarmPersonInfo::LoadControlledInfo()
{
    const CopyFields &c = controlledCopy();
    QSqlRecord row;
    if (!readCopy(c, AlarmId, &row))
        return;
    fillDecoded(this, c, row);
    TDM_Main *dm = TDM_Main::instance();
    // The surveillance copy keeps an organisation id: it is decoded, then turned into a name by
    // the data module, and left blank when no data module exists.
    const QString org = TStrOper::DecodeBase64(field(row, c.unit));
    Ed_ZbDw->setText(dm ? dm->GetOrgName(org) : QString());
    // Replaces the heading "布控人员信息" set by FormShow with the decoded entry type from F_ZDRYLX,
    // even when that decodes to an empty string.
    Lb_PersonInfo->setText(TStrOper::DecodeBase64(field(row, u"F_ZDRYLX"_s)));
}

void TFrm_AlarmPersonInfo::LoadLocalWatchInfo()
{
    // Only the table and errorText of this copy are used; its column names stay empty because the
    // columns below are read by name directly and without decoding.
    const CopyFields local{u"T_AlarmLKRY"_s, false, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                           {}, {}, {}, {}, u"获取本地临控人员详情失败,错误原因:"_s};
    QSqlRecord row;
    if (!readCopy(local, AlarmId, &row))
        return;
    auto v = [&](const QString &name) { return field(row, name); };
    Ed_TName->setText(v(u"F_Name"_s));
    const QString cardNum = v(u"F_CardNum"_s);
    Ed_TCardNum->setText(cardNum);
    // The 18-digit editor is filled only when the trimmed number has 18 characters, so a
    // 15-character number leaves it empty; the untrimmed text is what is shown.
    if (cardNum.trimmed().size() == 18)
        Ed_TCardNum18->setText(cardNum);
    Ed_TSex->setText(AlarmPopup::sexText(v(u"F_SEX"_s)));
    Lb_PersonType->setText(u"人员类别"_s);
    Ed_TNation->setText(v(u"F_RYLB"_s));
    // Region codes are looked up only when present, so an empty code is never passed to
    // regionName.
    if (!v(u"F_Region"_s).isEmpty())
        Ed_TRegion->setText(regionName(v(u"F_Region"_s)));
    Ed_TAddress->setText(v(u"F_RegionAddress"_s));
    if (!v(u"F_NowRegion"_s).isEmpty())
        Ed_TNowRegion->setText(regionName(v(u"F_NowRegion"_s)));
    Ed_TNowAddress->setText(v(u"F_NowAddress"_s));
    // The local-watch row has no issuing unit: the unit shown is this station's duty unit, the
    // director and contact are fixed texts, and the birth bounds are never filled.
    TDM_Main *dm = TDM_Main::instance();
    Ed_ZbDw->setText(dm ? dm->StationIdentity.DutyUnit : QString());
    Ed_ZBR->setText(u"本单位临控"_s);
    Ed_ZBLXFS->setText(u"无"_s);
    Me_Note->setPlainText(v(u"F_AQJJ"_s));
}

TFrm_DealAlarm *TFrm_AlarmPersonInfo::Btn_DealAlarmClick()
{
    // m_deal is a QPointer that turns null once the dialog deletes itself on close; while a dialog
    // is open a further click returns that dialog instead of a second one, and a disabled button
    // with none open returns nullptr.
    if (!Btn_DealAlarm->isEnabled() || m_deal)
        return m_deal;
    auto *dialog = new TFrm_DealAlarm(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->AlarmId = AlarmId;
    // Runs on accept and on reject alike; only a stored handling sets IsDealt and emits
    // DealtChanged, and the panels keep the state they were opened with.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (dialog->IsDealt) {
            IsDealt = true;
            emit DealtChanged();
        }
        // Back on this form, Enter closes it rather than opening the handling again.
        activateWindow();
        Btn_Close->setFocus();
    });
    m_deal = dialog;
    // open() makes the dialog modal to this form only and returns at once.
    dialog->open();
    return dialog;
}
