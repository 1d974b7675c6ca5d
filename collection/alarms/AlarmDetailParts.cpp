/*
 * Shows one alarm's passenger record in a dialog. The AlarmDetail helpers read a single alarm row
 * by id, turn stored nation and region codes and date digits into display text through the config
 * and date modules, and load the two alarm photos. A placeholder image is used when a photo is
 * missing. TAlarmPassengerPanel lays out read-only fields and both photos, and fill copies a
 * record into them. TAlarmDetailForm hosts that panel, lays out its buttons through addButtonRow,
 * and runs FormShow only the first time the dialog is shown.
 */
#include "AlarmDetailParts.h"

#include "AlarmPopupParts.h"
#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace AlarmDetail {

QString nationName(const QString &code)
{
    TDM_Config *cfg = TDM_Config::instance();
    return cfg ? cfg->Func_GetNameByCode(u"002"_s, code) : QString();
}

QString regionName(const QString &code)
{
    TDM_Config *cfg = TDM_Config::instance();
    return cfg ? cfg->GetRegionNameWithFallback(code) : QString();
}

QString dateText(const QString &digits)
{
    return TDateOper::FormatDateStamp(digits, false);
}

QString stampText(const QString &digits)
{
    return TDateOper::FormatDateStamp(digits, true);
}

// A column missing from the record and an SQL NULL both give an empty string, so a table without
// F_Address simply shows a blank address.
QString field(const QSqlRecord &row, const QString &name)
{
    const int i = row.indexOf(name);
    return i < 0 || row.isNull(i) ? QString() : row.value(i).toString();
}

bool readAlarmRow(const QString &table, const QString &alarmId, QSqlRecord *row, QString *error)
{
    TDM_Main *dm = TDM_Main::instance();
    if (!dm) {
        *error = u"数据模块未创建"_s;
        return false;
    }
    // Stays false when the query fails or matches no row; the record is written only when a row
    // was found.
    bool found = false;
    // `table` is one of the alarm tables named by the caller, never outside text.
    DbAccess::query(dm->database(), u"SELECT * FROM "_s + table + u" WHERE F_AlarmId = ?"_s, QVariantList{alarmId},
                    [&](QSqlQuery &q) {
                        found = q.next();
                        if (found)
                            *row = q.record();
                    },
                    error, DbAccess::Quiet);
    return found;
}

QLineEdit *readOnlyEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

// The flag selects which photo is loaded: fill passes "0" for the card photo and "1" for the scene
// photo. A found photo is shown at its own size, while the placeholder is scaled to fill the
// label.
void loadAlarmPhoto(QLabel *picture, const QString &alarmId, const QString &flag)
{
    picture->clear();
    TDM_Main *dm = TDM_Main::instance();
    QImage image;
    if (dm && !alarmId.isEmpty() && dm->Func_GetPersonPhoto(alarmId, &image, flag)) {
        picture->setPixmap(QPixmap::fromImage(image));
        picture->setScaledContents(false);
        return;
    }
    AlarmPopup::loadPicture(picture, u"Image/NotPhoto.jpg"_s, true);
    picture->setScaledContents(true);
}

namespace {
// Parented to the label it watches, so it is destroyed together with that label.
class PhotoClicks : public QObject
{
public:
    explicit PhotoClicks(QLabel *picture) : QObject(picture), m_picture(picture) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A left-button release switches between fitting the label and the image's own size, and
        // the event is consumed. The second release of a double click toggles again, so a double
        // click leaves the scaling where it started.
        if (watched == m_picture && event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_picture->setScaledContents(!m_picture->hasScaledContents());
            return true;
        }
        if (watched == m_picture && event->type() == QEvent::MouseButtonDblClick) {
            TImgOper::ViewPhotoInfo(m_picture);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel *m_picture;
};
} // namespace

void makePhotoClickable(QLabel *picture)
{
    picture->installEventFilter(new PhotoClicks(picture));
    picture->setCursor(Qt::PointingHandCursor);
}

} // namespace AlarmDetail

using namespace AlarmDetail;

TAlarmPassengerPanel::TAlarmPassengerPanel(QWidget *parent)
    : QGroupBox(u"进站人员信息"_s, parent)
{
    auto *grid = new QGridLayout(this);
    // Each caption and editor pair takes two grid columns: logical column 1 uses grid columns 2
    // and 3. The address spans 3 columns, covering grid columns 1 to 3.
    auto add = [&](int row, int column, const QString &caption, QWidget *editor, int span = 1) {
        grid->addWidget(new QLabel(caption, this), row, column * 2);
        grid->addWidget(editor, row, column * 2 + 1, 1, span);
    };
    Ed_PName = readOnlyEdit(this);
    Ed_PCardNum = readOnlyEdit(this);
    Ed_PSex = readOnlyEdit(this);
    Ed_PNation = readOnlyEdit(this);
    Ed_PBirthday = readOnlyEdit(this);
    Ed_PRegion = readOnlyEdit(this);
    Ed_PInputTime = readOnlyEdit(this);
    ME_PAddress = new QPlainTextEdit(this);
    ME_PAddress->setReadOnly(true);
    ME_PAddress->setFixedHeight(46);
    add(0, 0, u"人员姓名"_s, Ed_PName);
    add(0, 1, u"证件号码"_s, Ed_PCardNum);
    add(1, 0, u"人员性别"_s, Ed_PSex);
    add(1, 1, u"民族"_s, Ed_PNation);
    add(2, 0, u"出生日期"_s, Ed_PBirthday);
    add(2, 1, u"户籍地区"_s, Ed_PRegion);
    add(3, 0, u"进站时间"_s, Ed_PInputTime);
    add(4, 0, u"户籍详址"_s, ME_PAddress, 3);

    // Each photo sits with its caption in grid column 4 or 5 and spans rows 0 to 4, beside all the
    // fields.
    auto photo = [&](const QString &caption, int column) {
        auto *box = new QVBoxLayout;
        auto *picture = new QLabel(this);
        picture->setFixedSize(102, 126);
        picture->setFrameShape(QFrame::Box);
        picture->setAlignment(Qt::AlignCenter);
        makePhotoClickable(picture);
        box->addWidget(picture, 0, Qt::AlignHCenter);
        box->addWidget(new QLabel(caption, this), 0, Qt::AlignHCenter);
        grid->addLayout(box, 0, column, 5, 1);
        return picture;
    };
    Img_Head = photo(u"证件照片"_s, 4);
    Img_Scene = photo(u"现场照片"_s, 5);
    Img_Head->setObjectName(u"Img_Head"_s);
    Img_Scene->setObjectName(u"Img_Scene"_s);
}

// Sex, nation, region and the two dates are stored as codes or digit strings and shown as their
// readable text. Without a config instance, nation and region stay empty.
void TAlarmPassengerPanel::fill(const QSqlRecord &row, const QString &alarmId)
{
    Ed_PName->setText(field(row, u"F_Name"_s));
    Ed_PCardNum->setText(field(row, u"F_CardNum"_s));
    Ed_PSex->setText(AlarmPopup::sexText(field(row, u"F_Sex"_s)));
    Ed_PNation->setText(nationName(field(row, u"F_Nation"_s)));
    Ed_PBirthday->setText(dateText(field(row, u"F_BirthDay"_s)));
    Ed_PRegion->setText(regionName(field(row, u"F_Region"_s)));
    ME_PAddress->setPlainText(field(row, u"F_Address"_s));
    Ed_PInputTime->setText(stampText(field(row, u"F_RegTime"_s)));
    loadAlarmPhoto(Img_Head, alarmId, u"0"_s);
    loadAlarmPhoto(Img_Scene, alarmId, u"1"_s);
}

TAlarmDetailForm::TAlarmDetailForm(QWidget *parent)
    : QDialog(parent)
{
    m_layout = new QVBoxLayout(this);
    Pnl_Person = new TAlarmPassengerPanel(this);
    m_layout->addWidget(Pnl_Person);
    Btn_Close = new QPushButton(u"关 闭"_s, this);
    Btn_Close->setDefault(true);
    connect(Btn_Close, &QPushButton::clicked, this, [this] { Btn_CloseClick(); });
}

// The stretch pushes the buttons to the right, with the given buttons first and Btn_Close always
// last. The close button gets a place in the layout only through this call.
void TAlarmDetailForm::addButtonRow(const QList<QPushButton *> &before)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *button : before)
        buttons->addWidget(button);
    buttons->addWidget(Btn_Close);
    m_layout->addLayout(buttons);
}

// FormShow runs after the base class has handled the event, and only on the first show; showing
// the same dialog again does not rerun it.
void TAlarmDetailForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}
