/*
 * Builds the shared frame of the read-only person detail dialogs: a field grid on the left, a
 * photo column on the right and the print and close buttons below, with helpers that fill photos,
 * upload state and code names. Subclasses add their fields and photos in their constructors and
 * then call finishLayout, which fixes the dialog at its size hint, so everything must be added
 * before that call. The first show calls the subclass's GetPersonDetail once. PrintSheet takes a
 * subclass's Sheet description, queries that view for PersonId, loads the template from Report/,
 * binds the dataset, variables and photo, and opens a preview.
 */
#include "PersonDetailForm.h"

#include "AlarmDetailParts.h"
#include "ConfigDataModule.h"
#include "DM_Report.h"
#include "MainDataModule.h"
#include "OrvoStyle.h"
#include "ReportSheet.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Relative path, always appended to programFolder().
const QString NoPhotoFile = u"Image/NotPhoto.jpg"_s;
} // namespace

TPersonDetailForm::TPersonDetailForm(const QString &caption, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(caption);
    // The grid has no parent until finishLayout puts it in the left column.
    m_fields = new QGridLayout;
    m_fields->setHorizontalSpacing(8);
    m_photos = new QWidget(this);
    m_photos->setObjectName(u"Pnl_Photo"_s);
    // The layout installs itself on m_photos; addPhoto gets it back through layout() and relies on
    // it being this QVBoxLayout.
    new QVBoxLayout(m_photos);
    Btn_Print = new QPushButton(u"打印详情"_s, this);
    Btn_Print->setObjectName(u"Btn_Print"_s);
    Btn_Close = new QPushButton(u"退出(ESC)"_s, this);
    Btn_Close->setObjectName(u"Btn_Close"_s);
    // With autoDefault off and no default button, Enter in the dialog presses neither Print nor
    // Close.
    Btn_Print->setAutoDefault(false);
    Btn_Close->setAutoDefault(false);
    // The lambda drops Btn_PrintClick's bool result, which a clicked connection cannot use.
    connect(Btn_Print, &QPushButton::clicked, this, [this] { Btn_PrintClick(); });
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    // The site decides whether persons may be printed (second flag of S0028).
    TDM_Config *cfg = TDM_Config::instance();
    // The character at index 1 of ExportPrintFlags decides: "NY" shows the button, "YN" hides it,
    // and so does a shorter string or a missing config.
    Btn_Print->setVisible(cfg && cfg->ExportPrintFlags.mid(1, 1) == u"Y"_s);
}

QString TPersonDetailForm::DateMask()
{
    return u"####-##-##;_"_s;
}

QString TPersonDetailForm::DateTimeMask()
{
    return u"####-##-## ##:##;_"_s;
}

QLineEdit *TPersonDetailForm::addField(int row, int column, const QString &label, const QString &mask)
{
    auto *edit = new QLineEdit(this);
    edit->setReadOnly(true);
    // An empty mask leaves the field as free text.
    if (!mask.isEmpty())
        edit->setInputMask(mask);
    edit->setMinimumWidth(170);
    OrvoStyle::SetEditColour(edit, OrvoStyle::ReadOnlyColour());
    // Each logical column takes two grid columns, the label at 2·column and the edit at
    // 2·column+1; column 1 puts the label in grid column 2 and the edit in 3.
    m_fields->addWidget(new QLabel(label, this), row, column * 2, Qt::AlignRight);
    m_fields->addWidget(edit, row, column * 2 + 1);
    return edit;
}

QPlainTextEdit *TPersonDetailForm::addMemo(int row, const QString &label)
{
    auto *memo = new QPlainTextEdit(this);
    memo->setReadOnly(true);
    memo->setFixedHeight(52);
    OrvoStyle::SetEditColour(memo, OrvoStyle::ReadOnlyColour());
    m_fields->addWidget(new QLabel(label, this), row, 0, Qt::AlignRight | Qt::AlignTop);
    // The memo spans grid columns 1 to 3, the width of a field row with two logical columns.
    m_fields->addWidget(memo, row, 1, 1, 3);
    return memo;
}

QLabel *TPersonDetailForm::addPhoto(const QString &caption, int width, int height)
{
    auto *picture = new QLabel(m_photos);
    picture->setFixedSize(width, height);
    picture->setFrameShape(QFrame::Box);
    picture->setAlignment(Qt::AlignCenter);
    picture->setScaledContents(false);
    AlarmDetail::makePhotoClickable(picture);
    auto *layout = static_cast<QVBoxLayout *>(m_photos->layout());
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    if (!caption.isEmpty())
        layout->addWidget(new QLabel(caption, m_photos), 0, Qt::AlignHCenter);
    return picture;
}

void TPersonDetailForm::finishLayout()
{
    auto *body = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addLayout(m_fields);
    // The stretch keeps the fields at the top when the photo column is taller.
    left->addStretch();
    body->addLayout(left, 1);
    body->addWidget(m_photos);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Print);
    buttons->addWidget(Btn_Close);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(body);
    outer->addLayout(buttons);
    // The size is fixed here, so widgets added after this call get no room.
    setFixedSize(sizeHint());
}

bool TPersonDetailForm::showPicture(QLabel *label, const QImage &picture)
{
    if (picture.isNull())
        return false;
    label->setPixmap(QPixmap::fromImage(picture));
    return true;
}

bool TPersonDetailForm::showNoPhoto(QLabel *label)
{
    QPixmap pixmap;
    // A missing or unreadable file leaves the label as it was and returns false.
    if (!QFile::exists(programFolder() + NoPhotoFile) || !pixmap.load(programFolder() + NoPhotoFile))
        return false;
    label->setPixmap(pixmap);
    return true;
}

void TPersonDetailForm::showUploadState(QLineEdit *isUploadEdit, QLineEdit *uploadTimeEdit,
                                        const QString &isUpload, const QString &uploadTime)
{
    // Only exactly "1" counts as uploaded; "0", "" or anything else shows "未上传" and clears the
    // time field.
    const bool uploaded = isUpload == u"1"_s;
    isUploadEdit->setText(uploaded ? u"已上传"_s : u"未上传"_s);
    uploadTimeEdit->setText(uploaded ? TDateOper::FormatDateStamp(uploadTime, true) : QString());
}

QString TPersonDetailForm::programFolder()
{
    TDM_Main *dm = TDM_Main::instance();
    // Falls back to TSysOper when the data module is missing or its ExePath is empty.
    return dm && !dm->ExePath.isEmpty() ? dm->ExePath : TSysOper::GetExePath();
}

QString TPersonDetailForm::codeName(const QString &codeType, const QString &code)
{
    TDM_Config *cfg = TDM_Config::instance();
    // Without a config the name is empty.
    return cfg ? cfg->Func_GetNameByCode(codeType, code) : QString();
}

void TPersonDetailForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The flag makes a later re-show skip the reload; GetPersonDetail's result is not used here.
    if (!m_shownOnce) {
        m_shownOnce = true;
        GetPersonDetail();
    }
}

bool TPersonDetailForm::PrintSheet(const Sheet &s)
{
    const QString path = programFolder() + u"Report/"_s + s.templateFile;
    // A missing template is shown to the operator and not logged.
    if (!QFile::exists(path)) {
        TVeskPublic::ShowError(u"未找到报表文件,不能打印数据"_s);
        return false;
    }
    // fail logs logLine followed by the error and returns false; it shows nothing, so errors
    // reported through it appear only in the log.
    auto fail = [&s](const QString &error) {
        TFileOper::WriteLog(s.logLine + error);
        return false;
    };
    TDM_Main *dm = TDM_Main::instance();
    if (!dm || !s.query)
        return fail(u"数据模块未创建"_s);
    // The report query is closed again however the printing ends.
    TReportQuery *query = s.query;
    // The guard closes the query on every return path; the Close before the new SQL makes a query
    // left open earlier run again.
    const auto closeQuery = qScopeGuard([query] { query->Close(); });
    query->Close();
    // The view name is concatenated into the SQL, while the person id is bound as the :id
    // parameter.
    query->SQL = u"SELECT * FROM "_s + s.view + u" WHERE F_PersonId = :id"_s;
    query->Params = QVariantMap{{u"id"_s, PersonId}};
    QString error;
    if (!query->Open(dm->database(), &error))
        return fail(error);

    TReportSheet sheet;
    if (!sheet.LoadFromFile(path, &error)) {
        // A template that cannot serve is as much the installation's fault as a missing one:
        // the operator sees why nothing prints.
        fail(error);
        TVeskPublic::ShowError(u"报表文件无法使用,不能打印数据:"_s + error);
        return false;
    }
    sheet.AddDataset(s.datasetName, query);
    sheet.SetVariable(u"CompanyName"_s, dm->StationIdentity.CompanyName);
    TDM_Config *cfg = TDM_Config::instance();
    sheet.SetVariable(u"WorkerName"_s, cfg ? cfg->UserInfo.UserName : QString());

    // A template without a picture of that name prints without a photo.
    if (TReportPicture *picture = sheet.FindPicture(s.pictureName)) {
        const QString photo = dm->GetPersonPhoto(PersonId, s.personType, u"0"_s);
        if (!photo.isEmpty()) {
            const bool loaded = picture->LoadFromFile(photo);
            // The photo file is removed after the load attempt, whether or not it loaded.
            QFile::remove(photo);
            if (!loaded)
                return fail(u"人员照片无法读取"_s);
        } else if (!picture->LoadFromFile(programFolder() + NoPhotoFile)) {
            return fail(u"无法读取图片文件"_s + programFolder() + NoPhotoFile);
        }
        // Unset leaves the template's setting; true turns Center on and Stretched off, and false
        // does the reverse.
        if (s.centredPhoto) {
            picture->Stretched = !*s.centredPhoto;
            picture->Center = *s.centredPhoto;
        }
    }
    if (!sheet.Prepare(&error))
        return fail(error);
    // The preview is parented to this dialog and takes its window title.
    ReportPreview::Show(sheet, this, windowTitle());
    return true;
}
