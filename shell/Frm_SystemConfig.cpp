/*
 * Builds the system configuration dialog with three tabs: opening time slots per gate, the two
 * alarm sounds, and face-compare time slots per gate. Both slot tabs share one path: checkSlot
 * validates the gate, times and list entries described by a SlotInput, saveSlot stores a
 * TGateWayInfo through TDoorConfigOper, and loadSlots rebuilds the list from the stored rows of
 * config type "0" (doors) or "1" (face compare). Sound samples are played through the shared
 * SoundPlayer and watched by Timer_Play, which resets the play buttons when playback ends.
 * m_notifying, set while NotifyConfigChanged runs, keeps the window open and disabled until that
 * call returns.
 */
#include "Frm_SystemConfig.h"

#include "AlarmPopupStack.h"
#include "ConfigDataModule.h"
#include "DialogFolder.h"
#include "DoorConfig.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "SoundPlayer.h"
#include "UpdateConfigLib.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// A time of day as "H:MM" or "HH:MM": the first hour digit may be left out, the second hour
// digit and both minute digits must be typed; unfilled places show as '_'.
const QString kTimeMask = u"09:99;_"_s;
// Holds 1 while a play button's sample is playing and 0 otherwise; playClicked and Timer_PlayTimer
// read it.
const char kTagProperty[] = "Tag";
// Records which icon setPlayPicture last gave the button: 1 for stop, 0 for play.
const char kPictureProperty[] = "Picture";

// Columns of the two lists: an empty 1 px column, the gate, the slot, [open time,] the id.
constexpr int kGateColumn = 1;
// The list text of this column is compared with "start-end" built from the normalised times.
constexpr int kSlotColumn = 2;

// The configuration id is always the last column, the one slotList hides.
int idColumn(const QTableWidget *list)
{
    return list->columnCount() - 1;
}

// "8:30" and "08:30" are the same time: the hour is always shown and stored with two digits,
// so a slot reads the same whether typed or listed, and F_PARTTIME keeps four digits.
QString normalisedTime(const QString &text)
{
    const QString t = text.trimmed();
    const qsizetype colon = t.indexOf(u':');
    // "8:30" has its colon at index 1 and becomes "08:30"; "08:30" and any other text come back
    // unchanged apart from trimming.
    if (colon == 1)
        return u'0' + t;
    return t;
}

// "0830-1200" -> "08:30-12:00"
QString slotText(const QString &partTime)
{
    const QString start = TStrOper::GetStrBefore(partTime, u'-');
    const QString end = TStrOper::GetStrAfter(partTime, u'-');
    // Takes the first two digits as hours and the next two as minutes of each half.
    auto hhmm = [](const QString &digits) -> QString { return digits.mid(0, 2) + u':' + digits.mid(2, 2); };
    return hhmm(start) + u'-' + hhmm(end);
}

QLineEdit *timeEdit(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setInputMask(kTimeMask);
    // Every time edit starts at midnight; saving it unchanged makes checkSlot refuse because start
    // and end are equal.
    e->setText(u"00:00"_s);
    e->setFixedWidth(60);
    return e;
}

QPushButton *button(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    // Enter in an edit must not press a button: the form has no default button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QTableWidget *slotList(const QStringList &headers, QWidget *parent)
{
    auto *list = new QTableWidget(0, int(headers.size()), parent);
    list->setHorizontalHeaderLabels(headers);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    // Column 0 is a 1 px spacer, and the last column holds the id for deleteSelectedSlot.
    list->setColumnWidth(0, 1);
    list->setColumnHidden(int(headers.size()) - 1, true);   // 配置编号, 0 px wide
    list->horizontalHeader()->setStretchLastSection(false);
    // Only the visible middle columns get 150 px each: gate and slot, plus open time on the door
    // list.
    for (int c = 1; c < headers.size() - 1; ++c)
        list->setColumnWidth(c, 150);
    return list;
}

} // namespace

// Bundles the widgets of one slot tab so checkSlot can check door and face-compare slots the same
// way.
struct TFrm_SystemConfig::SlotInput {
    QComboBox *gateList;
    QLineEdit *start;
    QLineEdit *end;
    // checkSlot reads this only when asked to check an open time, which the face-compare tab never
    // does.
    QLineEdit *openTime;   // nullptr for face-compare slots
    QTableWidget *list;
    // The prefix for the log entry written when the open time is not a number.
    QString errorLog;
};

TFrm_SystemConfig::TFrm_SystemConfig(QWidget *parent, TDM_Main *main, TDM_Config *config)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      TDataModuleRefs(main, config)
{
    setWindowTitle(u"系统配置"_s);
    setFixedWidth(646);
    {
        // NotifyOptions starts as the options of a fresh TUpdateConfig, and each
        // NotifyConfigChanged call hands them back.
        TUpdateConfig defaults(cfg());
        NotifyOptions = defaults.options();
    }

    PageControl = new QTabWidget(this);

    // ---- 闸机配置 ----
    auto *door = new QWidget(PageControl);
    Cb_ZJList = new QComboBox(door);
    Cb_ZJList->setMinimumWidth(180);
    MEd_StartTime = timeEdit(door);
    MEd_EndTime = timeEdit(door);
    Ed_OpenTime = new QLineEdit(u"3"_s, door);
    Ed_OpenTime->setFixedWidth(50);
    // Only digits and '.' can be typed (Backspace and Enter work as always).
    Ed_OpenTime->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9.]*"_s), Ed_OpenTime));
    Btn_SaveZJ = button(u"保 存"_s, door);
    Lv_ConfigList = slotList({QString(), u"闸机编号"_s, u"时间段"_s, u"开门时长"_s, u"配置编号"_s}, door);
    Btn_DeleteConfig = button(u"删 除"_s, door);
    Cb_IsStart = new QCheckBox(u"开启配置(开门时长固定,不使用红外感应!)"_s, door);
    BitBtn2 = button(u"关 闭"_s, door);
    {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(u"闸机"_s, door));
        row->addWidget(Cb_ZJList);
        row->addWidget(new QLabel(u"时间段"_s, door));
        row->addWidget(MEd_StartTime);
        row->addWidget(new QLabel(u"至"_s, door));
        row->addWidget(MEd_EndTime);
        row->addWidget(new QLabel(u"开门时长"_s, door));
        row->addWidget(Ed_OpenTime);
        row->addWidget(new QLabel(u"秒"_s, door));
        row->addStretch();
        row->addWidget(Btn_SaveZJ);
        auto *bottom = new QHBoxLayout;
        bottom->addWidget(Cb_IsStart);
        bottom->addStretch();
        bottom->addWidget(Btn_DeleteConfig);
        bottom->addWidget(BitBtn2);
        auto *v = new QVBoxLayout(door);
        v->addLayout(row);
        v->addWidget(Lv_ConfigList, 1);
        v->addLayout(bottom);
    }
    PageControl->addTab(door, u"闸机配置"_s);

    // ---- 报警声音配置 ----
    auto *sound = new QWidget(PageControl);
    auto soundEdit = [sound] {
        auto *e = new QLineEdit(sound);
        e->setReadOnly(true);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
        e->setPalette(pal);
        return e;
    };
    auto playButton = [sound] {
        auto *b = new QToolButton(sound);
        b->setEnabled(false);
        return b;
    };
    Ed_ZtrySound = soundEdit();
    Sbt_PlayZtrySound = playButton();
    Btn_ViewZtrySound = button(u"浏览..."_s, sound);
    Ed_OtherSound = soundEdit();
    Sbt_PlayOtherSound = playButton();
    Btn_ViewOtherSound = button(u"浏览..."_s, sound);
    Btn_Save = button(u"保 存"_s, sound);
    Btn_Cancel = button(u"关 闭"_s, sound);
    {
        auto *grid = new QGridLayout;
        grid->addWidget(new QLabel(u"在逃预警声音"_s, sound), 0, 0);
        grid->addWidget(Ed_ZtrySound, 0, 1);
        grid->addWidget(Sbt_PlayZtrySound, 0, 2);
        grid->addWidget(Btn_ViewZtrySound, 0, 3);
        grid->addWidget(new QLabel(u"其他预警声音"_s, sound), 1, 0);
        grid->addWidget(Ed_OtherSound, 1, 1);
        grid->addWidget(Sbt_PlayOtherSound, 1, 2);
        grid->addWidget(Btn_ViewOtherSound, 1, 3);
        auto *bottom = new QHBoxLayout;
        bottom->addStretch();
        bottom->addWidget(Btn_Save);
        bottom->addWidget(Btn_Cancel);
        auto *v = new QVBoxLayout(sound);
        v->addLayout(grid);
        v->addStretch();
        v->addLayout(bottom);
    }
    PageControl->addTab(sound, u"报警声音配置"_s);

    // ---- 人脸识别配置 ----
    auto *face = new QWidget(PageControl);
    Chb_IsCompare = new QCheckBox(u"开启人脸识别比对功能"_s, face);
    Cb_FaceZJ = new QComboBox(face);
    Cb_FaceZJ->setMinimumWidth(180);
    MEd_Face_StartTime = timeEdit(face);
    MEd_Face_EndTime = timeEdit(face);
    Btn_AddTime = button(u"添 加"_s, face);
    Btn_DelTime = button(u"删 除"_s, face);
    Lv_FaceList = slotList({QString(), u"闸机编号"_s, u"开启时间段"_s, u"配置编号"_s}, face);
    Btn_Face_Close = button(u"关 闭"_s, face);
    {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(u"闸机"_s, face));
        row->addWidget(Cb_FaceZJ);
        row->addWidget(new QLabel(u"时间段"_s, face));
        row->addWidget(MEd_Face_StartTime);
        row->addWidget(new QLabel(u"至"_s, face));
        row->addWidget(MEd_Face_EndTime);
        row->addWidget(new QLabel(u"(不配置时间段，则全天开启)"_s, face));
        row->addStretch();
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(Btn_AddTime);
        buttons->addWidget(Btn_DelTime);
        auto *bottom = new QHBoxLayout;
        bottom->addStretch();
        bottom->addWidget(Btn_Face_Close);
        auto *v = new QVBoxLayout(face);
        v->addWidget(Chb_IsCompare);
        v->addLayout(row);
        v->addLayout(buttons);
        v->addWidget(Lv_FaceList, 1);
        v->addLayout(bottom);
    }
    PageControl->addTab(face, u"人脸识别配置"_s);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    resize(646, 420);

    Timer_Play = new QTimer(this);
    // Polls playback every 200 ms while a sample is playing.
    Timer_Play->setInterval(200);

    connect(Btn_SaveZJ, &QPushButton::clicked, this, &TFrm_SystemConfig::Btn_SaveZJClick);
    connect(Btn_DeleteConfig, &QPushButton::clicked, this, &TFrm_SystemConfig::Btn_DeleteConfigClick);
    // clicked, not toggled: only the operator's click stores and announces anything.
    connect(Cb_IsStart, &QCheckBox::clicked, this, &TFrm_SystemConfig::Cb_IsStartClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_SystemConfig::BitBtn2Click);
    connect(Btn_ViewZtrySound, &QPushButton::clicked, this, &TFrm_SystemConfig::Btn_ViewZtrySoundClick);
    connect(Btn_ViewOtherSound, &QPushButton::clicked, this, &TFrm_SystemConfig::Btn_ViewOtherSoundClick);
    connect(Sbt_PlayZtrySound, &QToolButton::clicked, this, &TFrm_SystemConfig::Sbt_PlayZtrySoundClick);
    connect(Sbt_PlayOtherSound, &QToolButton::clicked, this, &TFrm_SystemConfig::Sbt_PlayOtherSoundClick);
    connect(Timer_Play, &QTimer::timeout, this, &TFrm_SystemConfig::Timer_PlayTimer);
    connect(Btn_Save, &QPushButton::clicked, this, &TFrm_SystemConfig::Btn_SaveClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &TFrm_SystemConfig::Btn_CancelClick);
    connect(Chb_IsCompare, &QCheckBox::clicked, this, &TFrm_SystemConfig::Chb_IsCompareClick);
    connect(Btn_AddTime, &QPushButton::clicked, this, &TFrm_SystemConfig::Btn_AddTimeClick);
    connect(Btn_DelTime, &QPushButton::clicked, this, &TFrm_SystemConfig::Btn_DelTimeClick);
    connect(Btn_Face_Close, &QPushButton::clicked, this, &TFrm_SystemConfig::Btn_Face_CloseClick);

    // FormCreate
    m_exePath = dm() ? dm()->ExePath : TSysOper::GetExePath();
    setPlayPicture(Sbt_PlayZtrySound, 0);
    setPlayPicture(Sbt_PlayOtherSound, 0);
    ShowSoundFiles();
    LoadZJList();
    LoadConfigList();
    LoadCompareTime();
    if (cfg())
        cfg()->Func_UpdateCompareConfig(QString(), true);
    PageControl->setCurrentIndex(0);
}

TFrm_SystemConfig::~TFrm_SystemConfig()
{
    // Releases a sample still playing when the dialog is destroyed without closing.
    stopSample();
}

void TFrm_SystemConfig::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show called by the program refreshes the boxes; a spontaneous show from the window
    // system does not.
    if (!event->spontaneous())
        FormShow();
}

void TFrm_SystemConfig::FormShow()
{
    const TDM_Config *c = cfg();
    // Setting the boxes stores nothing: their handlers follow clicks only.
    Cb_IsStart->setChecked(c && c->FixedOpenTime == u"Y");
    Chb_IsCompare->setChecked(c && c->FaceCompare == u"Y");
    setPlayPicture(Sbt_PlayZtrySound, 0);
    setPlayPicture(Sbt_PlayOtherSound, 0);
}

void TFrm_SystemConfig::closeEvent(QCloseEvent *event)
{
    // The service call runs inside this window's handlers: the window stays until it ends.
    if (m_notifying) {
        // Keeps the dialog while the service call still needs it; the operator can close it after
        // the call returns.
        event->ignore();
        return;
    }
    Timer_Play->stop();
    stopSample();
    QWidget::closeEvent(event);
}

void TFrm_SystemConfig::reject()
{
    // Esc goes through the same path as the sound tab's close button, so it is ignored while a
    // notification runs and it stops any sample.
    Btn_CancelClick();
}

// ---- gate lists ------------------------------------------------------------------------------

void TFrm_SystemConfig::LoadZJList()
{
    const QString path = m_exePath + u"Config/ZJList.txt"_s;
    QFile file(path);
    if (!file.exists()) {
        TFileOper::WriteLog(u"闸机配置文件不存在,路径:"_s + path);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        TFileOper::WriteLog(u"加载闸机列表失败,LoadZJList错误原因:"_s + file.errorString());
        return;
    }
    // The gate list file is read as GBK text.
    const QString text = Gbk::decode(file.readAll());
    // Each non-blank line, with a trailing CR removed, becomes one gate in both combo boxes, so
    // the two tabs offer the same gates.
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        Cb_ZJList->addItem(line);
        Cb_FaceZJ->addItem(line);
    }
    // No gate is chosen at start, so checkSlot refuses a save until the operator picks one.
    Cb_ZJList->setCurrentIndex(-1);
    Cb_FaceZJ->setCurrentIndex(-1);
}

void TFrm_SystemConfig::loadSlots(QTableWidget *list, QPushButton *deleteButton,
                                  const QString &configType, const QString &errorText)
{
    // The list is emptied first, so a failed or empty read leaves it empty with delete disabled.
    list->setRowCount(0);
    TDoorConfigOper oper(m_main);
    const bool door = configType == u"0";
    QList<TGateWayInfo> stored;
    if (!oper.Func_GetConfigList(configType, &stored) || stored.isEmpty()) {
        deleteButton->setEnabled(false);
        return;
    }
    for (const TGateWayInfo &slot : std::as_const(stored)) {
        QStringList texts{QString(), slot.ClientId + u"-闸机"_s, slotText(slot.PartTime)};
        if (door) {
            bool ok = false;
            // The stored open time is in milliseconds: 3000 is shown as "3.0" seconds, 2500 as
            // "2.5".
            const int ms = slot.OpenTime.trimmed().toInt(&ok);
            if (!ok) {
                // A row another program wrote that is not ours to show: the list ends here.
                TFileOper::WriteLog(errorText + u"'"_s + slot.OpenTime + u"' is not a valid integer value"_s);
                // Rows read before the bad one stay in the list.
                break;
            }
            texts << QString::number(ms / 1000.0, 'f', 1);
        }
        texts << slot.Id;
        const int row = list->rowCount();
        list->insertRow(row);
        for (int c = 0; c < texts.size(); ++c)
            list->setItem(row, c, new QTableWidgetItem(texts.at(c)));
    }
    // Delete is offered only when at least one row was listed.
    deleteButton->setEnabled(list->rowCount() > 0);
}

void TFrm_SystemConfig::LoadConfigList()
{
    loadSlots(Lv_ConfigList, Btn_DeleteConfig, u"0"_s, u"加载闸机开门配置列表失败,LoadConfigList错误原因:"_s);
}

void TFrm_SystemConfig::LoadCompareTime()
{
    loadSlots(Lv_FaceList, Btn_DelTime, u"1"_s, u"加载人脸比对时间配置列表失败,LoadCompareTime错误原因:"_s);
}

// ---- slot checks and saving -----------------------------------------------------------------

bool TFrm_SystemConfig::checkSlot(const SlotInput &in, bool withOpenTime)
{
    auto refuse = [](const QString &text, QWidget *focus) {
        TVeskPublic::ShowError(text);
        focus->setFocus();
        return false;
    };
    // 1, 2: a gate line without a gate number before its "-" counts as no gate.
    const QString gate = in.gateList->currentIndex() < 0
        ? QString() : TStrOper::GetStrBefore(in.gateList->currentText(), u'-');
    if (gate.isEmpty())
        return refuse(u"请选择本设置的【闸机】"_s, in.gateList);
    const QString start = normalisedTime(in.start->text());
    const QString end = normalisedTime(in.end->text());
    // The times are checked in their two-digit-hour form, the same form saveSlot stores.
    if (!TDateOper::IsDateStr(start, true))
        return refuse(u"【时间段】开始时间填写不正确"_s, in.start);
    if (!TDateOper::IsDateStr(end, true))
        return refuse(u"【时间段】结束时间填写不正确"_s, in.end);
    if (withOpenTime && in.openTime->text().trimmed().isEmpty())
        return refuse(u"【开门时长】不能为空!"_s, in.openTime);
    // "08:30" becomes 830 and "12:00" becomes 1200, so the comparison follows time of day.
    const int startNum = QString(start).remove(u':').toInt();
    const int endNum = QString(end).remove(u':').toInt();
    if (startNum >= endNum)
        return refuse(u"【时间段】中[开始时间]不能大于或等[结束时间]"_s, in.start);
    if (withOpenTime) {
        bool ok = false;
        const double t = in.openTime->text().trimmed().toDouble(&ok);
        if (!ok) {
            // This refusal only writes a log entry and shows no message.
            TFileOper::WriteLog(in.errorLog + u"'"_s + in.openTime->text().trimmed()
                                + u"' is not a valid floating point value"_s);
            return false;
        }
        // Accepts 1 to 10 seconds including both ends: 0.5 and 10.5 are refused.
        if (t < 1 || t > 10)
            return refuse(u"【开门时长】不能小于1秒或大于10秒!"_s, in.openTime);
    }
    const QString slot = start + u'-' + end;
    int counted = 0;
    // Counts only the rows of the same gate, matching the ClientId before "-" in the gate column
    // against the chosen gate.
    for (int row = 0; row < in.list->rowCount(); ++row) {
        const QTableWidgetItem *gateItem = in.list->item(row, kGateColumn);
        const QTableWidgetItem *slotItem = in.list->item(row, kSlotColumn);
        if (!gateItem || TStrOper::GetStrBefore(gateItem->text(), u'-') != gate)
            continue;
        if (slotItem && slotItem->text() == slot)
            return refuse(u"该闸机已经配置此【时间段】,同一闸机不能配置相同的时间段"_s, in.start);
        ++counted;
    }
    // With three slots already listed for the gate, a fourth is refused.
    if (counted >= 3)
        return refuse(u"一个闸机最多只能设置3个时间段"_s, in.gateList);
    return true;
}

bool TFrm_SystemConfig::CheckConfigInfo()
{
    return checkSlot({Cb_ZJList, MEd_StartTime, MEd_EndTime, Ed_OpenTime, Lv_ConfigList,
                      u"验证配置信息是否正确时失败,错误原因:"_s}, true);
}

bool TFrm_SystemConfig::CheckCompareInfo()
{
    return checkSlot({Cb_FaceZJ, MEd_Face_StartTime, MEd_Face_EndTime, nullptr, Lv_FaceList,
                      u"验证人脸比对配置信息是否正确时失败,错误原因:"_s}, false);
}

bool TFrm_SystemConfig::saveSlot(QComboBox *gateList, QLineEdit *start, QLineEdit *end,
                                 const QString &openTime, const QString &configType)
{
    TGateWayInfo info;
    // The gate number stored is the part before the first "-", the same value checkSlot checked.
    info.ClientId = TStrOper::GetStrBefore(gateList->currentText().trimmed(), u'-');
    // "8:30" to "12:00" is stored as "0830-1200", the form slotText turns back into "08:30-12:00".
    info.PartTime = normalisedTime(start->text()).remove(u':') + u'-'
        + normalisedTime(end->text()).remove(u':');
    info.OpenTime = openTime;
    info.TerminalNum = dm() ? dm()->TerminalNum() : QString();
    info.ConfigType = configType;
    TDoorConfigOper oper(m_main);
    return oper.Func_AddConfigInfo(info);
}

bool TFrm_SystemConfig::SaveDoorConfig()
{
    bool ok = false;
    const double seconds = Ed_OpenTime->text().trimmed().toDouble(&ok);
    if (!ok) {
        TFileOper::WriteLog(u"保存开门配置信息失败,错误原因:'"_s + Ed_OpenTime->text().trimmed()
                            + u"' is not a valid floating point value"_s);
        return false;
    }
    // Seconds become milliseconds: "2.5" is stored as "2500".
    return saveSlot(Cb_ZJList, MEd_StartTime, MEd_EndTime,
                    QString::number(qRound64(seconds * 1000)), u"0"_s);
}

bool TFrm_SystemConfig::SaveCompareConfig()
{
    // Face-compare slots store an open time of "0" under config type "1".
    return saveSlot(Cb_FaceZJ, MEd_Face_StartTime, MEd_Face_EndTime, u"0"_s, u"1"_s);
}

void TFrm_SystemConfig::Btn_SaveZJClick()
{
    // Nothing is saved unless every check passes; after a failed save the list and gate choice
    // stay as they were.
    if (!CheckConfigInfo() || !SaveDoorConfig())
        return;
    LoadConfigList();
    // Clears the gate choice so the next save needs a new pick.
    Cb_ZJList->setCurrentIndex(-1);
    TVeskPublic::ShowInfo(u"保存配置成功"_s);
}

bool TFrm_SystemConfig::deleteSelectedSlot(QTableWidget *list, const QString &errorText)
{
    // The list allows one selected row, so only the first is used.
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        TVeskPublic::ShowWarning(u"请选择要删除的配置项"_s);
        return false;
    }
    if (!TVeskPublic::AskYesNo(u"确定要删除此配置项吗?"_s, false))
        return false;
    // The id comes from the hidden last column, so it survives whatever the visible columns show.
    const QTableWidgetItem *idItem = list->item(rows.first().row(), idColumn(list));
    if (!idItem) {
        TFileOper::WriteLog(errorText + u"no id in the selected row"_s);
        return false;
    }
    TDoorConfigOper oper(m_main);
    return oper.Func_DeleteConfigInfo(idItem->text());
}

void TFrm_SystemConfig::Btn_DeleteConfigClick()
{
    if (deleteSelectedSlot(Lv_ConfigList, u"删除配置项信息失败,错误原因:"_s))
        LoadConfigList();
}

bool TFrm_SystemConfig::storeItem(const QString &itemId, const QString &value)
{
    TDM_Config *c = cfg();
    // Without a config module nothing is stored and the caller reports the failure.
    if (!c)
        return false;
    // Changing an item that has no row would change nothing and still look done.
    if (!c->ExistsConfigInfo(itemId)) {
        TFileOper::WriteLog(u"更新本地配置文件失败,配置项"_s + itemId + u"不存在"_s);
        return false;
    }
    return c->SetLocalConfig(itemId, value);
}

void TFrm_SystemConfig::Cb_IsStartClick()
{
    // isChecked already shows the state after the click.
    const QString value = Cb_IsStart->isChecked() ? u"Y"_s : u"N"_s;
    if (storeItem(u"C0008"_s, value)) {
        // storeItem returns true only with a config module, so cfg() is set here.
        cfg()->FixedOpenTime = value;
        return;
    }
    // Puts the box back to the state before the click while no signal is sent.
    const QSignalBlocker block(Cb_IsStart);
    Cb_IsStart->setChecked(!Cb_IsStart->isChecked());
    TVeskPublic::ShowError(u"保存开门时长固定配置失败"_s);
}

void TFrm_SystemConfig::BitBtn2Click()
{
    close();
}

// ---- face compare ------------------------------------------------------------------------

bool TFrm_SystemConfig::NotifyConfigChanged()
{
    if (m_notifying)
        return false;
    // A second call while one runs returns false at once instead of nesting.
    m_notifying = true;
    // The call keeps the event loop running (pop-ups, repaints): nothing in this window
    // may be pressed meanwhile.
    setEnabled(false);
    TUpdateConfig update(cfg());
    update.options() = NotifyOptions;
    const bool ok = update.UpdateConfigTime();
    // The window is enabled again whether the update succeeded or not.
    setEnabled(true);
    m_notifying = false;
    return ok;
}

void TFrm_SystemConfig::Chb_IsCompareClick()
{
    TDM_Config *c = cfg();
    const QString value = Chb_IsCompare->isChecked() ? u"Y"_s : u"N"_s;
    // The value counts as stored only when a compare configuration row exists and the update
    // answers "1".
    if (c && c->ExistsCompareConfig() && c->Func_UpdateCompareConfig(value, false) == u"1") {
        c->FaceCompare = value;
        // The in-memory flag changes before the service is told; the notification's result does
        // not undo it.
        NotifyConfigChanged();
        return;
    }
    const QSignalBlocker block(Chb_IsCompare);
    Chb_IsCompare->setChecked(!Chb_IsCompare->isChecked());
    TVeskPublic::ShowError(u"保存人脸识别比对配置失败"_s);
}

void TFrm_SystemConfig::Btn_AddTimeClick()
{
    if (!CheckCompareInfo() || !SaveCompareConfig())
        return;
    // The service is told before the list is reloaded from the stored rows.
    NotifyConfigChanged();
    LoadCompareTime();
    Cb_FaceZJ->setCurrentIndex(-1);
    TVeskPublic::ShowInfo(u"保存配置成功"_s);
}

void TFrm_SystemConfig::Btn_DelTimeClick()
{
    // A cancelled or failed delete neither notifies the service nor reloads.
    if (!deleteSelectedSlot(Lv_FaceList, u"删除人脸比对配置项信息失败,错误原因:"_s))
        return;
    NotifyConfigChanged();
    LoadCompareTime();
}

void TFrm_SystemConfig::Btn_Face_CloseClick()
{
    close();
}

// ---- alarm sounds ------------------------------------------------------------------------

void TFrm_SystemConfig::ShowSoundFiles()
{
    const TDM_Config *c = cfg();
    const QString ztry = c ? c->TFAlarmSound : QString();
    const QString other = c ? c->OtherAlarmSound : QString();
    const QString folder = m_exePath + u"AlarmSound/"_s;
    Ed_ZtrySound->setText(folder + ztry);
    // A name is kept and its play button enabled only when the file exists in AlarmSound;
    // otherwise the edit is left empty and the button stays disabled.
    if (!ztry.isEmpty() && QFileInfo(folder + ztry).isFile()) {
        m_ztrySoundName = ztry;
        Sbt_PlayZtrySound->setEnabled(true);
    } else {
        Ed_ZtrySound->clear();
    }
    Ed_OtherSound->setText(folder + other);
    if (!other.isEmpty() && QFileInfo(folder + other).isFile()) {
        m_otherSoundName = other;
        Sbt_PlayOtherSound->setEnabled(true);
    } else {
        Ed_OtherSound->clear();
    }
}

QString TFrm_SystemConfig::SelectSoundFile()
{
    // A hook set here replaces the file dialog.
    if (SelectSoundFileHook)
        return SelectSoundFileHook();
    QFileDialog dialog(this, u"请您选择一个音乐文件..."_s, DialogFolder::Start(u"sound"_s));
    dialog.setNameFilter(u"wav声音文件 (*.wav)"_s);
    dialog.setDefaultSuffix(u"wav"_s);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    // The chosen file's folder is remembered for the next "sound" dialog.
    DialogFolder::Remember(u"sound"_s, dialog.selectedFiles().first());
    return dialog.selectedFiles().first();
}

void TFrm_SystemConfig::browseSound(QLineEdit *edit, QToolButton *play, QString *name)
{
    const QString path = SelectSoundFile();
    if (path.isEmpty())
        return;
    edit->setText(path);
    *name = QFileInfo(path).fileName();
    play->setEnabled(true);
}

void TFrm_SystemConfig::Btn_ViewZtrySoundClick()
{
    browseSound(Ed_ZtrySound, Sbt_PlayZtrySound, &m_ztrySoundName);
}

void TFrm_SystemConfig::Btn_ViewOtherSoundClick()
{
    browseSound(Ed_OtherSound, Sbt_PlayOtherSound, &m_otherSoundName);
}

void TFrm_SystemConfig::setPlayPicture(QToolButton *button, int picture)
{
    button->setProperty(kPictureProperty, picture);
    // Picture 1 shows a stop icon, any other value a play icon.
    button->setIcon(style()->standardIcon(picture == 1 ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    button->setToolTip(picture == 1 ? u"停止"_s : u"播放"_s);
}

void TFrm_SystemConfig::enablePlayButtons()
{
    // A button is enabled only when its edit names a file.
    if (!Ed_ZtrySound->text().isEmpty())
        Sbt_PlayZtrySound->setEnabled(true);
    if (!Ed_OtherSound->text().isEmpty())
        Sbt_PlayOtherSound->setEnabled(true);
}

void TFrm_SystemConfig::playClicked(QToolButton *button, QLineEdit *edit)
{
    // A second click on the playing button stops the sample instead of restarting it.
    if (button->property(kTagProperty).toInt() == 1) {
        StopSound(button);
        return;
    }
    QToolButton *other = button == Sbt_PlayZtrySound ? Sbt_PlayOtherSound : Sbt_PlayZtrySound;
    // Only one sample can play: the other sound's button stays disabled until playback ends.
    other->setEnabled(false);
    PlaySound(button, edit->text().trimmed());
}

void TFrm_SystemConfig::Sbt_PlayZtrySoundClick()
{
    playClicked(Sbt_PlayZtrySound, Ed_ZtrySound);
}

void TFrm_SystemConfig::Sbt_PlayOtherSoundClick()
{
    playClicked(Sbt_PlayOtherSound, Ed_OtherSound);
}

void TFrm_SystemConfig::PlaySound(QToolButton *button, const QString &file)
{
    button->setProperty(kTagProperty, 1);
    setPlayPicture(button, 1);
    // Refused while anything plays: an alarm sound is never cut off by a sample.
    m_samplePlaying = Orvo::SoundPlayer::instance().playFile(file, Orvo::SoundPlayer::NoStop);
    // If the player refused the file, m_samplePlaying is false and the first timer tick, about 200
    // ms later, resets the button.
    Timer_Play->start();
}

void TFrm_SystemConfig::stopSample()
{
    // Open alarm pop-ups own the channel's loop: a sample they replaced is not ours to stop.
    const TAlarmPopupStack *popups = TAlarmPopupStack::instance();
    // With pop-ups open the player is left alone, but the sample counts as stopped.
    const bool alarmSounding = popups && popups->OpenCount() > 0;
    if (m_samplePlaying && !alarmSounding)
        Orvo::SoundPlayer::instance().stop();
    m_samplePlaying = false;
}

void TFrm_SystemConfig::StopSound(QToolButton *button)
{
    // The icon, tag, timer and player state are reset together, so the next click starts a new
    // sample.
    setPlayPicture(button, 0);
    button->setProperty(kTagProperty, 0);
    Timer_Play->stop();
    stopSample();
    enablePlayButtons();
}

void TFrm_SystemConfig::Timer_PlayTimer()
{
    // Keeps waiting only while the sample started here is still playing.
    if (m_samplePlaying && Orvo::SoundPlayer::instance().isPlaying())
        return;
    m_samplePlaying = false;
    // The button tagged 1 is the one that played; when neither is tagged, the other-sound button
    // is reset.
    QToolButton *playing = Sbt_PlayZtrySound->property(kTagProperty).toInt() == 1 ? Sbt_PlayZtrySound
                                                                                   : Sbt_PlayOtherSound;
    setPlayPicture(playing, 0);
    playing->setProperty(kTagProperty, 0);
    enablePlayButtons();
    Timer_Play->stop();
}

bool TFrm_SystemConfig::CheckSoundFiles()
{
    // Both files must exist before anything is copied or stored.
    if (!QFileInfo(Ed_ZtrySound->text().trimmed()).isFile()) {
        TVeskPublic::AppMessageBox(u"在逃报警声音文件不存在,请选择文件路径"_s, u"提示"_s, QMessageBox::Warning);
        return false;
    }
    if (!QFileInfo(Ed_OtherSound->text().trimmed()).isFile()) {
        TVeskPublic::AppMessageBox(u"其他预警声音文件不存在,请选择文件路径"_s, u"提示"_s, QMessageBox::Warning);
        return false;
    }
    return true;
}

namespace {

// Puts source into folder under its own file name, replacing a file of that name. A file
// that already is that file (by its canonical path, links and "..") is left alone, so
// choosing a sound from AlarmSound/ itself never deletes it. The copy goes to a temporary
// name first and replaces the old file in one step, so a failed copy keeps the old one.
bool copyIntoFolder(const QString &source, const QString &folder)
{
    const QFileInfo src(source);
    // Creates AlarmSound first when it is missing.
    if (!QDir().mkpath(folder))
        return false;
    const QString target = QDir(folder).absoluteFilePath(src.fileName());
    const QString canonicalSource = src.canonicalFilePath();
    // An empty canonical path means the source file does not exist.
    if (canonicalSource.isEmpty())
        return false;
    if (canonicalSource == QFileInfo(target).canonicalFilePath())
        return true;
    const QString temporary = target + u".part"_s;
    // QFile::copy does not overwrite, so a temporary file left by an earlier try is removed first.
    QFile::remove(temporary);
    if (!QFile::copy(source, temporary))
        return false;
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace

bool TFrm_SystemConfig::saveSound(QLineEdit *edit, const QString &name, const QString &itemId,
                                  const QString &copyFailed, const QString &storeFailed, QString *field)
{
    // The file is copied before its name is stored, so a stored name always follows a successful
    // copy.
    if (!copyIntoFolder(edit->text().trimmed(), m_exePath + u"AlarmSound"_s)) {
        TVeskPublic::AppMessageBox(copyFailed, u"提示"_s, QMessageBox::Warning);
        return false;
    }
    if (!storeItem(itemId, name)) {
        TVeskPublic::AppMessageBox(storeFailed, u"提示"_s, QMessageBox::Warning);
        return false;
    }
    *field = name;
    return true;
}

void TFrm_SystemConfig::Btn_SaveClick()
{
    TDM_Config *c = cfg();
    if (!c || !CheckSoundFiles())
        return;
    // The escaped-person sound is saved first; when the other sound fails afterwards, the first
    // one stays saved.
    if (!saveSound(Ed_ZtrySound, m_ztrySoundName, u"C0004"_s, u"复制在逃预警声音文件失败"_s,
                   u"保存在逃预警声音文件配置失败"_s, &c->TFAlarmSound))
        return;
    if (!saveSound(Ed_OtherSound, m_otherSoundName, u"C0005"_s, u"复制其他预警声音文件失败"_s,
                   u"保存其他预警声音文件配置失败"_s, &c->OtherAlarmSound))
        return;
    TVeskPublic::AppMessageBox(u"保存信息成功"_s, u"提示"_s, QMessageBox::Information);
}

void TFrm_SystemConfig::Btn_CancelClick()
{
    // Ignored while a notification runs, the same rule closeEvent keeps.
    if (m_notifying)
        return;
    if (Timer_Play->isActive()) {
        // Stopped only while a sample is being watched; closeEvent then stops the timer and player
        // again.
        Timer_Play->stop();
        stopSample();
    }
    close();
}
