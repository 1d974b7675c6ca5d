// TPersonDetailForm: what the two read-only person detail windows (TFrm_LPersonDetail,
// TFrm_FPersonDetail) share: the person id, the fields with the tip background, the photo
// labels, the buttons "打印详情" / "退出(ESC)", the load on the first show, and the printing
// of the person's sheet through TReport_DM and a template of Report/.
//
// GUI thread. The opener (the person query) calls ShowDetail<Form>(owner, personId): the
// window is created, shown modal to the owner's window and freed when it closes. Esc closes it.
#pragma once

#include "ModalForm.h"

#include <QDialog>
#include <QString>

#include <optional>

class QGridLayout;
class QImage;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TReportQuery;

class TPersonDetailForm : public QDialog
{
    Q_OBJECT
public:
    // Set by the opener before the window is shown.
    QString PersonId;

    // Loads and shows the person; runs on the first show. False when nothing was shown.
    virtual bool GetPersonDetail() = 0;
    // Prints the person's sheet (preview first). False when no preview was shown.
    virtual bool Btn_PrintClick() = 0;

    template <typename Form>
    static void ShowDetail(QWidget *owner, const QString &personId)
    {
        Form form(owner);
        form.PersonId = personId;
        ModalForm::Exec(&form, owner);
    }

    QPushButton *Btn_Print = nullptr;
    QPushButton *Btn_Close = nullptr;

    // Masks of the date and time fields.
    static QString DateMask();        // "####-##-##;_"
    static QString DateTimeMask();    // "####-##-## ##:##;_"

protected:
    TPersonDetailForm(const QString &caption, QWidget *parent);

    // A read-only field with its label at (row, column) of the field grid.
    QLineEdit *addField(int row, int column, const QString &label, const QString &mask = QString());
    QPlainTextEdit *addMemo(int row, const QString &label);
    // A photo label (centred, not stretched; click toggles stretching, double click opens
    // the photo viewer) with its caption underneath, in the photo column.
    QLabel *addPhoto(const QString &caption, int width, int height);
    // Finishes the layout: the field grid, the photos on the right, the buttons below.
    void finishLayout();

    // Shows the picture; false when it is null (the label is left empty).
    static bool showPicture(QLabel *label, const QImage &picture);
    // Image/NotPhoto.jpg of the program folder into the label; false when missing.
    static bool showNoPhoto(QLabel *label);
    // "已上传" with the upload time when the flag is "1", else "未上传" and no time.
    static void showUploadState(QLineEdit *isUploadEdit, QLineEdit *uploadTimeEdit,
                                const QString &isUpload, const QString &uploadTime);

    // What differs between the domestic and the foreign sheet.
    struct Sheet {
        QString templateFile;      // in Report/
        TReportQuery *query;       // of TReport_DM
        QString view;              // V_LPerson / V_FPerson
        QString datasetName;       // OUT_LDB / OUT_FDB
        QString pictureName;       // LPicture / FPicture
        QString personType;        // L / F
        // Card photo on the sheet: centred at natural size (true), stretched (false), as
        // the template has it (unset).
        std::optional<bool> centredPhoto;
        QString logLine;
    };
    bool PrintSheet(const Sheet &sheet);

    void showEvent(QShowEvent *event) override;

    static QString programFolder();
    // Name of the code in that code type ("" when none).
    static QString codeName(const QString &codeType, const QString &code);

private:
    QGridLayout *m_fields = nullptr;
    QWidget *m_photos = nullptr;
    bool m_shownOnce = false;
};
