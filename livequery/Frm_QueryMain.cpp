/*
 * The live query terminal's main window: two collection counts, a checkable list of gates, a
 * card-style panel filled from the first row of the latest query, and a grid of recent records.
 * The constructor only builds widgets and timers; Start must succeed (run parameters and database
 * connection) before the window is shown. The first show places the window, loads the gate list,
 * starts the one-second refresh and makes the window top-most. Each refresh reads the counts, then
 * runs the list statement built from the check boxes and checked gate numbers. Gate choices and
 * the two filter boxes persist in the QueryList section of the configuration ini, and the window's
 * place is saved through m_dm once the operator moves it.
 */
#include "Frm_QueryMain.h"

#include "Gbk.h"
#include "QueryDataModule.h"
#include "QueryGrid.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Used both as the window title and as the caption under which a second start finds this window's
// message window.
const QString kCaption = u"Orvo-实时查询终端"_s;
// The top group's two halves share the fixed client width of 854 pixels.
constexpr int GateListWidth = 456;
// With GateListWidth this takes 810 of the 854 pixels, leaving 44 for margins and spacing.
constexpr int CardWidth = 354;

// Creates a label owned by parent, empty unless text is given.
QLabel *label(QWidget *parent, const QString &text = QString())
{
    auto *l = new QLabel(text, parent);
    return l;
}

// A null value, or a field the record does not have (an invalid QVariant is null), gives an empty
// string.
QString recordText(const QSqlRecord &row, const QString &field)
{
    const QVariant v = row.value(field);
    return v.isNull() ? QString() : v.toString();
}

} // namespace

// Builds the whole window but starts no timer; the refresh begins in showEvent.
TFrm_QueryMain::TFrm_QueryMain(TDM *dm, QWidget *parent)
    : QMainWindow(parent)
    , m_dm(dm)
{
    setObjectName(u"TFrm_QueryMain"_s);
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);

    // ---- 人员信息 ----
    auto *infoBox = new QGroupBox(u"人员信息"_s, central);
    auto *infoRow = new QHBoxLayout(infoBox);
    auto *left = new QVBoxLayout;
    // No figure until a count was read: a count not read is not 0.
    Lb_CountPerson = label(infoBox);
    Lb_DayCountPerson = label(infoBox);
    // Appends one row of the form "before [value]条人员信息" to the left column; it captures by
    // reference and is only called inside this constructor.
    auto countLine = [&](const QString &before, QLabel *value) {
        auto *row = new QHBoxLayout;
        row->addWidget(label(infoBox, before));
        row->addWidget(value);
        row->addWidget(label(infoBox, u"]条人员信息"_s));
        row->addStretch();
        left->addLayout(row);
    };
    countLine(u"当前共采集["_s, Lb_CountPerson);
    countLine(u"今日共采集["_s, Lb_DayCountPerson);
    // Hidden until a refresh fails, either the list query or one of the counts.
    Lb_DbState = label(infoBox, QueryFailedText);
    Lb_DbState->setObjectName(u"Lb_DbState"_s);
    Lb_DbState->setStyleSheet(u"color: red;"_s);
    Lb_DbState->hide();
    left->addWidget(Lb_DbState);
    left->addWidget(label(infoBox, u"您在使用中如有任何问题,请拨打客服电话:"_s));
    Lb_ServerTel = label(infoBox, u"[400-800-1234]"_s);
    left->addWidget(Lb_ServerTel);
    left->addWidget(label(infoBox, u"当前终端实时显示的闸机刷卡信息"_s));
    Cb_ZJList = new QListWidget(infoBox);
    // Four columns: items flow left to right and wrap at a quarter of the width.
    Cb_ZJList->setFlow(QListView::LeftToRight);
    Cb_ZJList->setWrapping(true);
    Cb_ZJList->setResizeMode(QListView::Adjust);
    Cb_ZJList->setUniformItemSizes(true);
    Cb_ZJList->setFixedWidth(GateListWidth);
    // Each grid cell is (456 - 24) / 4 = 108 pixels wide and 22 high.
    Cb_ZJList->setGridSize(QSize((GateListWidth - 24) / 4, 22));
    left->addWidget(Cb_ZJList);
    Chb_Rdz = new QCheckBox(u"是否显示二代证机读人员"_s, infoBox);
    Chb_IsManual = new QCheckBox(u"是否显示手工录入人员"_s, infoBox);
    Chb_TopShow = new QCheckBox(u"始终显示在最前面"_s, infoBox);
    for (QCheckBox *c : {Chb_Rdz, Chb_IsManual, Chb_TopShow}) {
        // All three start checked; LoadGateList then sets Rdz and Manual from the ini, while
        // TopShow stays checked to match the SetTopMost(true) in showEvent.
        c->setChecked(true);
        left->addWidget(c);
    }
    infoRow->addLayout(left);

    Img_Back = new QLabel(infoBox);
    // Wide and tall enough for the captions, an 18-digit number and the two photos one
    // above the other: a fixed size that clipped them would hide the photos' right edge.
    Img_Back->setFixedSize(CardWidth, 2 * 126 + 14);
    // The look is the card's own: a sheet without a selector would frame every label on it.
    Img_Back->setObjectName(u"Img_Back"_s);
    Img_Back->setStyleSheet(u"#Img_Back { background-color: #e8eef7; border: 1px solid #9bb0cf; }"_s);
    Img_Back->setProperty("orvoOwnLook", true);
    auto *card = new QGridLayout(Img_Back);
    card->setContentsMargins(5, 5, 5, 5);
    card->setSpacing(3);
    Lb_Name = label(Img_Back);
    Lb_Sex = label(Img_Back);
    Lb_Nation = label(Img_Back);
    Lb_Year = label(Img_Back);
    Lb_Month = label(Img_Back);
    Lb_Day = label(Img_Back);
    Lb_Address = label(Img_Back);
    // The address wraps within its three-column span instead of widening the fixed-size card.
    Lb_Address->setWordWrap(true);
    Lb_IDCard = label(Img_Back);
    Img_LPhoto = label(Img_Back);
    Img_Head = label(Img_Back);
    // Both photo labels stretch any image to 118 by 126.
    for (QLabel *p : {Img_LPhoto, Img_Head}) {
        p->setFixedSize(118, 126);
        p->setScaledContents(true);
    }
    card->addWidget(label(Img_Back, u"姓名"_s), 0, 0);
    card->addWidget(Lb_Name, 0, 1, 1, 3);
    card->addWidget(label(Img_Back, u"性别"_s), 1, 0);
    card->addWidget(Lb_Sex, 1, 1);
    card->addWidget(label(Img_Back, u"民族"_s), 1, 2);
    card->addWidget(Lb_Nation, 1, 3);
    auto *birth = new QHBoxLayout;
    for (auto [value, unit] : {std::pair{Lb_Year, u"年"_s}, {Lb_Month, u"月"_s}, {Lb_Day, u"日"_s}}) {
        birth->addWidget(value);
        birth->addWidget(label(Img_Back, unit));
    }
    card->addWidget(label(Img_Back, u"出生"_s), 2, 0);
    card->addLayout(birth, 2, 1, 1, 3);
    card->addWidget(label(Img_Back, u"住址"_s), 3, 0);
    card->addWidget(Lb_Address, 3, 1, 1, 3);
    card->addWidget(label(Img_Back, u"公民身份号码"_s), 4, 0);
    card->addWidget(Lb_IDCard, 4, 1, 1, 3);
    auto *photos = new QVBoxLayout;
    photos->setSpacing(2);
    photos->addWidget(Img_LPhoto);
    photos->addWidget(Img_Head);
    // The photo column spans all five caption rows at column 4.
    card->addLayout(photos, 0, 4, 5, 1);
    infoRow->addWidget(Img_Back);
    outer->addWidget(infoBox);

    // ---- 人员列表 ----
    auto *listBox = new QGroupBox(u"人员列表"_s, central);
    auto *listLayout = new QVBoxLayout(listBox);
    DBGrid_Info = new QTableView(listBox);
    listLayout->addWidget(DBGrid_Info);
    outer->addWidget(listBox);
    setCentralWidget(central);
    statusBar()->showMessage(u"说明:当前列表中只显示最新10条记录，如果要查询其他数据请在主程序中点击【人员查询】菜单!"_s);

    ADOQuery_Info = new TQueryGrid(DBGrid_Info);
    // A refresh the database does not answer leaves the last list in place.
    ADOQuery_Info->setKeepRowsOnFailure(true);
    TCalcColumnsModel *cols = ADOQuery_Info->columns();
    cols->addField(u"人员姓名"_s, u"F_NAME"_s, 165);
    cols->addField(u"身份证号"_s, u"F_CARDNUM"_s, 199);
    // Calculated columns get their text from these member functions, which are given the row's
    // record.
    cols->addCalculated(u"性别"_s, 65, &TFrm_QueryMain::TempSex);
    cols->addCalculated(u"采集时间"_s, 204, &TFrm_QueryMain::TempRegTime);
    cols->addCalculated(u"采集终端"_s, 149, &TFrm_QueryMain::TempCollectType);
    ADOQuery_Info->applyColumnWidths();

    resize(854, 602);
    // Fixes the window at the size just set, 854 by 602.
    setFixedSize(size());

    Timer_Query = new QTimer(this);
    // Timer_QueryTimer stops this timer while a query runs, so the second is counted from the end
    // of each refresh.
    Timer_Query->setInterval(1000);
    connect(Timer_Query, &QTimer::timeout, this, &TFrm_QueryMain::Timer_QueryTimer);

    m_placeSaver = new QTimer(this);
    // A debounce: every move restarts it, so only the place where the window stays for 300 ms is
    // saved. A failing save is swallowed and is tried again at the next move.
    m_placeSaver->setSingleShot(true);
    m_placeSaver->setInterval(300);
    connect(m_placeSaver, &QTimer::timeout, this, [this] {
        if (pos() == m_restPlace)
            return;
        m_restPlace = pos();
        try {
            m_dm->SaveFormPlace(x(), y());
        } catch (...) {
        }
    });
    // The window system confirms, adjusts and repeats a placement with move events of its
    // own, some of them a while after the window was shown or made top-most again; only a
    // place that differs from where the window came to rest afterwards is the operator's.
    m_settling = new QTimer(this);
    m_settling->setSingleShot(true);
    m_settling->setInterval(1000);
    // When the settling second ends, wherever the window is becomes its rest place.
    connect(m_settling, &QTimer::timeout, this, [this] { m_restPlace = pos(); });

    // Rebuilding the list in LoadGateList sets check states and fires itemChanged; m_restoring
    // keeps that from writing a half-built list to the ini.
    connect(Cb_ZJList, &QListWidget::itemChanged, this, [this] {
        if (!m_restoring)
            SaveGateListConfig();
    });
    // clicked, unlike toggled, does not fire for the setChecked calls in LoadGateList, so
    // restoring the boxes saves nothing.
    connect(Chb_Rdz, &QCheckBox::clicked, this, &TFrm_QueryMain::SaveGateListConfig);
    connect(Chb_IsManual, &QCheckBox::clicked, this, &TFrm_QueryMain::SaveGateListConfig);
    // clicked passes the new checked state as the flag for SetTopMost.
    connect(Chb_TopShow, &QCheckBox::clicked, this, &TFrm_QueryMain::SetTopMost);

    // Found by a second start (class and caption); it only makes this window top-most.
    // The bring-to-front message needs nothing here and is ignored.
    m_window = std::make_unique<Win::MessageWindow>(
        [this](uint msg, Win::WPARAM w, Win::LPARAM) -> Win::LRESULT {
            // A nonzero wParam turns top-most on, zero turns it off.
            if (msg == Win::WM_SETTOPMOST)
                SetTopMost(w != 0);
            return 0;
        },
        u"TFrm_QueryMain"_s, kCaption);
}

TFrm_QueryMain::~TFrm_QueryMain() = default;

// Returns false after showing an error when the run parameters are missing or throw (the exception
// is logged and counted as missing), or when the database connection fails.
bool TFrm_QueryMain::Start(const QStringList &words)
{
    bool haveWords = false;
    try {
        haveWords = m_dm->SetRunParameters(words);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"读取运行参数失败,程序无法运行,错误原因:"_s + QString::fromLocal8Bit(e.what()));
    }
    if (!haveWords) {
        TVeskPublic::ShowError(u"没有足够的运行参数,请先运行【Orvo】"_s);
        return false;
    }
    if (!m_dm->GetConnectionDB()) {
        TVeskPublic::ShowError(u"连接数据库失败,请配置数据库连接"_s);
        return false;
    }
    // The grid's wheel handling is part of TQueryGrid; the programs use their own fixed
    // date formats and never touch the machine's.
    return true;
}

QString TFrm_QueryMain::GateListPath() const
{
    // ExePath is joined directly with the relative path, so it must end with a separator.
    return m_dm->ExePath + u"Config/ZJList.txt"_s;
}

void TFrm_QueryMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show places the window; later shows, such as the one in SetTopMost, just pass
    // through.
    if (m_shown)
        return;
    m_shown = true;
    // A saved place of (0, 0) counts as none. The default is 20 pixels from the left and 20 above
    // the bottom of the available area: with that bottom at 1039 and a frame height of 640, y =
    // 379.
    if (m_dm->QueryFormLeft != 0 || m_dm->QueryFormTop != 0) {
        move(m_dm->QueryFormLeft, m_dm->QueryFormTop);
    } else if (const QScreen *s = screen()) {
        move(20, s->availableGeometry().bottom() - frameGeometry().height() - 20);
    }
    // The gate list is loaded before the timer starts, so the first query already uses the
    // restored choices.
    LoadGateList();
    Timer_Query->start();
    SetTopMost(true);
    settle();   // placing the window is not a move by the operator
}

void TFrm_QueryMain::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // Moves before the first show are Qt's own placement and are ignored.
    if (!m_shown)
        return;
    // While settling, each move is adopted as the rest place. Afterwards, only a place different
    // from it starts the saver.
    if (m_settling->isActive())
        m_restPlace = pos();
    else if (pos() != m_restPlace)
        m_placeSaver->start();
}

void TFrm_QueryMain::settle()
{
    // A pending save is dropped, because the move that started it may belong to this placement.
    m_placeSaver->stop();
    m_restPlace = pos();
    m_settling->start();
}

void TFrm_QueryMain::SetTopMost(bool on)
{
    // Returns when the flag already matches, since changing window flags recreates the window.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = isVisible();
    // Changing this flag hides a visible window, so it is shown again and the resulting moves are
    // settled.
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        show();
        settle();   // the window is made anew where it was
    }
}

void TFrm_QueryMain::LoadGateList()
{
    try {
        // Set before the list is cleared and reset on every exit path, including the early return
        // and the catch.
        m_restoring = true;
        Cb_ZJList->clear();
        QFile file(GateListPath());
        // Without the file the list stays empty and the two filter boxes keep their current
        // states.
        if (!file.exists()) {
            m_restoring = false;
            TVeskPublic::AppMessageBox(u"未找到闸机列表文件,无法显示实时刷卡信息"_s, u"提示"_s, QMessageBox::Warning);
            return;
        }
        // Thrown into the catch below, which logs the reason; items added so far stay in the list.
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QString text = Gbk::decode(file.readAll());
        // Lines are split on '\n' with a trailing empty line dropped, and each line's '\r' is
        // chopped below, so CRLF files work. Empty lines inside the file still become items.
        QStringList lines = text.split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        const QString ini = m_dm->ConfigIniPath();
        // A comma-separated list of gate numbers. An empty entry reads as one empty string, which
        // never matches because an empty number is never checked.
        const QStringList chosen = TFileOper::ReadIniFile(ini, u"QueryList"_s, u"ZJList"_s).split(u',');
        // Any value other than "1", including a missing one, leaves the box unchecked.
        Chb_Rdz->setChecked(TFileOper::ReadIniFile(ini, u"QueryList"_s, u"Rdz"_s) == u"1"_s);
        Chb_IsManual->setChecked(TFileOper::ReadIniFile(ini, u"QueryList"_s, u"Manual"_s) == u"1"_s);
        for (QString line : lines) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            auto *item = new QListWidgetItem(line, Cb_ZJList);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // The gate number is the part of the line before '-', as TStrOper::GetStrBefore
            // returns it.
            const QString number = TStrOper::GetStrBefore(line, u'-');
            item->setCheckState(!number.isEmpty() && chosen.contains(number) ? Qt::Checked : Qt::Unchecked);
        }
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"加载闸机列表失败,错误原因:"_s + QString::fromLocal8Bit(e.what()));
    }
    m_restoring = false;
}

QStringList TFrm_QueryMain::CheckedGateNumbers() const
{
    QStringList numbers;
    for (int i = 0; i < Cb_ZJList->count(); ++i) {
        const QListWidgetItem *item = Cb_ZJList->item(i);
        const QString number = TStrOper::GetStrBefore(item->text(), u'-');
        // A checked item whose number is empty is left out.
        if (item->checkState() == Qt::Checked && !number.isEmpty())
            numbers << number;
    }
    return numbers;
}

void TFrm_QueryMain::SaveGateListConfig()
{
    const QString ini = m_dm->ConfigIniPath();
    // The && chain stops at the first failed write, leaving later keys as they were; one log line
    // then names the ini.
    const bool ok = TFileOper::WriteIniFile(ini, u"QueryList"_s, u"Rdz"_s, Chb_Rdz->isChecked() ? u"1"_s : u"0"_s)
        && TFileOper::WriteIniFile(ini, u"QueryList"_s, u"Manual"_s, Chb_IsManual->isChecked() ? u"1"_s : u"0"_s)
        && TFileOper::WriteIniFile(ini, u"QueryList"_s, u"ZJList"_s, CheckedGateNumbers().join(u','));
    if (!ok)
        TFileOper::WriteLog(u"保存闸机显示配置信息失败,错误原因:无法写入"_s + ini);
}

TQueryStatement TFrm_QueryMain::BuildQuerySQL() const
{
    // The statement is built for the backend of the current connection, since each backend takes
    // its own SQL.
    return TDM::ListStatement(Chb_Rdz->isChecked(), Chb_IsManual->isChecked(), CheckedGateNumbers(),
                         DbConnect::backendOf(m_dm->database()));
}

void TFrm_QueryMain::Timer_QueryTimer()
{
    Timer_Query->stop();
    QueryPersonInfo();
    Timer_Query->start();
}

void TFrm_QueryMain::QueryPersonInfo()
{
    // Counts come first; their result decides whether the state label shows when the list query
    // succeeds.
    const bool counted = StatPersonInfo();
    const TQueryStatement s = BuildQuerySQL();
    // With no statement the grid is closed, and the state label reflects the counts alone.
    if (s.sql.isEmpty()) {
        TFileOper::WriteLog(u"获取实时进站人员查询语句为空,不能查询信息"_s);
        ADOQuery_Info->close();
        Lb_DbState->setVisible(!counted);
        return;
    }
    QString error;
    // On failure the grid keeps its last rows (setKeepRowsOnFailure), the card keeps the last
    // person, and the label is shown whatever the counts gave.
    if (!ADOQuery_Info->open(s.sql, s.binds, m_dm->database(), &error)) {
        TFileOper::WriteLog(u"实进查询进站人员信息失败,QueryPersonInfo错误原因:"_s + error);
        // The server may have gone away: the connection is opened again for the next refresh.
        m_dm->ReconnectIfLost();
        Lb_DbState->show();
        return;
    }
    Lb_DbState->setVisible(!counted);
    // An empty result leaves the card showing the previous person.
    if (ADOQuery_Info->rowCount() == 0)
        return;
    const QSqlRecord row = ADOQuery_Info->columns()->record(0);
    Lb_IDCard->setText(recordText(row, u"F_CARDNUM"_s));
    Lb_Name->setText(recordText(row, u"F_NAME"_s));
    Lb_Sex->setText(TempSex(row));
    const QString birth = TStrOper::TrimStr(recordText(row, u"F_BIRTHDAY"_s));
    // Only an eight-character birth date is split, "19900307" giving 1990, 03 and 07; any other
    // length leaves the previous person's year, month and day.
    if (birth.size() == 8) {
        Lb_Year->setText(birth.left(4));
        Lb_Month->setText(birth.mid(4, 2));
        Lb_Day->setText(birth.mid(6, 2));
    }
    const QString nation = TStrOper::TrimStr(recordText(row, u"F_NATION"_s));
    // The nation code is turned into a name through code table "002"; an empty code keeps the
    // previous name.
    if (!nation.isEmpty())
        Lb_Nation->setText(m_dm->Func_GetNameByCode(u"002"_s, nation));
    Lb_Address->setText(recordText(row, u"F_ADDRESS"_s));
    const QString personId = recordText(row, u"F_PERSONID"_s);
    // Flag "0" fills Img_LPhoto and "1" fills Img_Head. Each is cleared first, so a person without
    // that photo shows none rather than the last one.
    for (const auto &[picture, flag] : {std::pair{Img_LPhoto, u"0"_s}, std::pair{Img_Head, u"1"_s}}) {
        picture->clear();
        QImage photo;
        if (m_dm->Func_GetPersonPhoto(personId, &photo, flag))
            picture->setPixmap(QPixmap::fromImage(photo));
    }
}

// True only when both counts were read. A count not read leaves its label as it was (empty at
// start), and a count read as empty shows 0.
bool TFrm_QueryMain::StatPersonInfo()
{
    bool todayRead = false, allRead = false;
    // Today's count is asked for by the date in yyyyMMdd form; the empty string below asks for the
    // total.
    const QString today = m_dm->Func_GetCollectCount(QDate::currentDate().toString(u"yyyyMMdd"_s), &todayRead);
    const QString all = m_dm->Func_GetCollectCount(QString(), &allRead);
    if (todayRead)
        Lb_DayCountPerson->setText(today.isEmpty() ? u"0"_s : today);
    if (allRead)
        Lb_CountPerson->setText(all.isEmpty() ? u"0"_s : all);
    return todayRead && allRead;
}

QString TFrm_QueryMain::TempSex(const QSqlRecord &row)
{
    const QString sex = recordText(row, u"F_SEX"_s);
    // "1" is 男 and "2" is 女; anything else, including an empty or null field, is 未知.
    return sex == u"1"_s ? u"男"_s : sex == u"2"_s ? u"女"_s : u"未知"_s;
}

QString TFrm_QueryMain::TempRegTime(const QSqlRecord &row)
{
    const QString order = recordText(row, u"F_ORDERID"_s);
    // Only the first 14 characters of F_ORDERID go to the formatter; a shorter value gives an
    // empty cell.
    return order.size() < 14 ? QString() : TDateOper::FormatDateStamp(order.left(14), true);
}

QString TFrm_QueryMain::TempCollectType(const QSqlRecord &row)
{
    const QString type = recordText(row, u"F_COLLECTTYPE"_s);
    if (type == u"0"_s)
        return u"读卡器采集"_s;
    if (type == u"1"_s)
        return u"手动采集"_s;
    // Gate collection names the gate by F_CLIENTID, for example "5号闸机采集".
    if (type == u"2"_s)
        return recordText(row, u"F_CLIENTID"_s) + u"号闸机采集"_s;
    return u"未知"_s;
}
