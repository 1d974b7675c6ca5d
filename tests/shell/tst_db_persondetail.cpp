// The person detail windows and their printed sheets on a real database, offscreen: the
// display rules (code names, upload state, dates, photos with their placeholder and
// stretching), the print button's flag, and the sheets printed to PDF through the preview
// with the person's and the station's names in them, the missing, oversized or broken
// template, a hostile id and a print that cannot find any picture.
#include "ConfigDataModule.h"
#include "DM_Report.h"
#include "FPersonDetail.h"
#include "LPersonDetail.h"
#include "MainDataModule.h"
#include "ReportSheet.h"
#include "StationFixture.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "VeskPublic.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QSqlDatabase>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Drives the domestic and foreign person detail forms against a database created once in
// initTestCase and a station rebuilt in init. init also opens a second connection named by Writer,
// empties the person and photo tables and clears the recorded message boxes. Helpers seed rows
// through that connection, copy the placeholder image and the report templates from the source
// assets into the program folder, and read back what a label or masked edit shows. printedText
// replaces the preview's runner and PDF chooser with hooks that run a check and trigger the
// dialog's export action, then reads the PDF's text. cleanup resets both hooks, the report module
// and the connection, so no test inherits another's state.
const QString Writer = u"detail_writer"_s;
// The name holds a single quote, and the sheet tests look for it verbatim in the printed text.
const QString Company = u"演示'检查站"_s;

// One stored domestic person; tests override single fields with designated initializers, and those
// inserting {} rely on these defaults, including the id that domesticPrintFails and the template
// tests look up.
struct LPerson {
    QString id = u"1016501000001202403050930L01"_s;
    QString name = u"张伟"_s;
    QString cardType = u"11"_s;
    QString birthDay = u"19800101"_s;
    QString isUpload = u"0"_s;
    // Left empty by default and bound as an empty QString, as for a person never uploaded.
    QString uploadTime;
};

// What picture() reports about a label, so a test can compare which image is shown and how it is
// laid out.
struct Shown {
    QSize size;       // of the pixmap; empty when none
    // The label's hasScaledContents flag; the domestic test compares it only when a pixmap is
    // present.
    bool scaled;
};
// A solid-colour image whose size alone tells the tests which photo a label shows, e.g. 102x126
// for the card photo and 160x120 for the scene photo.
QImage photo(int width, int height, Qt::GlobalColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A masked edit's text, "" when only the mask's separators are left.
QString shown(const QLineEdit *edit)
{
    // Strips the mask's separators to see if any digit is left: an untouched mask such as "    -
    // -  " reduces to nothing and yields QString(), while "1980-01-01" keeps its full text with
    // separators.
    QString digits = edit->text();
    digits.remove(u'-').remove(u':').remove(u' ');
    return digits.isEmpty() ? QString() : edit->text();
}

Shown picture(const QLabel *label)
{
    // A null pixmap is reported as an invalid QSize, which equals index 0 of the size lists in the
    // domestic test.
    const QPixmap p = label->pixmap();
    return {p.isNull() ? QSize() : p.size(), label->hasScaledContents()};
}

} // namespace

class TstDbPersonDetail : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    // Created in each init and destroyed in cleanup; tests inspect its queries after a print to
    // see whether they were opened, closed or ever ran a statement.
    std::unique_ptr<TReport_DM> m_report;

    // Runs on the Writer connection opened in init and returns false on failure, which every
    // caller wraps in QVERIFY.
    static bool exec(const QString &sql, const QVariantList &binds = {})
    {
        return OrvoTest::execOn(Writer, sql, binds);
    }
    // Only the LPerson fields vary; the fixed values yield what the domestic test expects, e.g.
    // sex '1' shown as 男 and registration time 202403050930 shown as 2024-03-05 09:30.
    static bool addLPerson(const LPerson &p)
    {
        return exec(u"INSERT INTO T_LPerson (F_PersonId, F_Name, F_Sex, F_BirthDay, F_Nation, F_CardType, "
                    "F_CardNum, F_Region, F_Address, F_RegPerson, F_RegTime, F_IsUpload, F_UploadTime) "
                    "VALUES (?, ?, '1', ?, '01', ?, '110101198001010010', '110101', '北京市东城区演示路8号', "
                    "'演示操作员', '202403050930', ?, ?)"_s,
                    {p.id, p.name, p.birthDay, p.cardType, p.isUpload, p.uploadTime});
    }
    // Fixed foreign person: birthday 19750808 appears as 1975-08-08, and upload flag '1' with time
    // 202403061200 appears as uploaded at 2024-03-06 12:00.
    static bool addFPerson(const QString &id)
    {
        return exec(u"INSERT INTO T_FPerson (F_PersonId, F_SurName, F_EngName, F_Sex, F_Birthday, "
                    "F_Nationality, F_CardType, F_CardNum, F_RegPerson, F_RegTime, F_IsUpload, F_UploadTime) "
                    "VALUES (?, 'SMITH', 'JOHN', '1', '19750808', 'USA', '94', 'P1234567', '演示操作员', "
                    "'202403051015', '1', '202403061200')"_s,
                    {id});
    }
    // Encodes the image as JPEG into memory and binds the bytes as the photo; the flag selects the
    // slot, with '0' ending up in Img_CardPhoto and '1' in Img_Head. JPEG keeps the dimensions, so
    // shown sizes compare exactly.
    static bool addPhoto(const QString &id, const QString &type, const QString &flag, const QImage &image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        return exec(u"INSERT INTO T_PersonPhoto (F_PersonId, F_PersonType, F_Photo, F_FLAG, F_Time) "
                    "VALUES (?, ?, ?, ?, '20240305093000')"_s,
                    {id, type, bytes, flag});
    }
    // Copies the placeholder into Image/ under exePath(), the place the forms and the print look
    // for it when no photo is stored.
    bool installNoPhoto()
    {
        return QFile::copy(OrvoTest::sourceDir() + u"/assets/Image/NotPhoto.jpg"_s, exePath() + u"Image/NotPhoto.jpg"_s);
    }
    // Copies a named template from the source assets into Report/ under exePath(); tests that skip
    // this leave the print without a template.
    bool installTemplate(const QString &file)
    {
        return QFile::copy(OrvoTest::sourceDir() + u"/assets/Report/"_s + file, exePath() + u"Report/"_s + file);
    }
    // Reads the installed copy, so it returns an invalid size when the placeholder was never
    // installed.
    QSize noPhotoSize() const { return QImage(exePath() + u"Image/NotPhoto.jpg"_s).size(); }

    // Prints through the preview; the sheet is exported to sheet.pdf and its text returned.
    // check runs while the preview is open (the report query is open then).
    QString printedText(TPersonDetailForm &form, bool *shownPreview,
                        const std::function<void(const TReportSheet &)> &check = {})
    {
        *shownPreview = false;
        // Written under the program's Temp folder.
        const QString pdf = exePath() + u"Temp/sheet.pdf"_s;
        // A fixed path stands in for the file dialog so the export runs without user input.
        ReportPreview::SetPdfFileChooser([pdf](QWidget *) { return pdf; });
        // Runs instead of showing the preview: it records that the preview was reached, runs check
        // while the report query is still open, and triggers the dialog's export action found by
        // object name.
        ReportPreview::SetRunner([&](QPrintPreviewDialog *dialog, const TReportSheet &sheet) {
            *shownPreview = true;
            if (check)
                check(sheet);
            if (QAction *exportPdf = dialog->findChild<QAction *>(u"exportPdfAction"_s))
                exportPdf->trigger();
        });
        // Called directly, so it also works on a form that was never shown, as in
        // domesticPrintFails.
        form.Btn_PrintClick();
        // An empty string when no preview ran, so a failed print never reads a PDF it did not
        // write.
        return *shownPreview ? OrvoTest::pdfText(pdf) : QString();
    }

    // Prints the stored domestic person: no preview, the report query closed again and the
    // print's failure with `reason` as the last log line.
    bool domesticPrintFails(const QString &reason)
    {
        // Not shown; the print path alone is exercised.
        TFrm_LPersonDetail form;
        form.PersonId = LPerson{}.id;
        bool previewed = false;
        printedText(form, &previewed);
        // The last log line must begin with the fixed failure prefix followed by reason; with an
        // empty reason only the prefix is checked.
        const QStringList log = OrvoTest::logMessages(exePath());
        const bool logged = !log.isEmpty()
            && log.last().startsWith(u"打印报表失败,TFrm_LPersonDetail.Btn_PrintClick中错误:"_s + reason);
        // Dumps the whole log on mismatch so a failing run shows what was written instead.
        if (!logged)
            qWarning().noquote() << log.join(u'\n');
        // All three must hold: no preview, the domestic query closed again, and the failure
        // logged.
        return !previewed && !m_report->ADOQuery_LPerson.Active() && logged;
    }

private slots:
    void initTestCase()
    {
        // The database is built once for the whole run; each test only resets the station and
        // tables.
        QVERIFY2(createDatabase(), qPrintable(fixtureError()));
    }
    void init()
    {
        // Station identity for this code, with its company name replaced so Company can be found
        // on printed sheets.
        TStationIdentity identity = OrvoTest::identityOf(u"1016501000001"_s);
        identity.CompanyName = Company;
        QVERIFY2(setUpStation({.identity = identity}), qPrintable(fixtureError()));
        // This user name must appear on the printed domestic sheet.
        m_cfg->UserInfo.UserName = u"值班员甲"_s;
        // Default flags; the second character decides whether the print button shows, as the flag
        // test varies.
        m_cfg->ExportPrintFlags = u"YY"_s;
        m_report = std::make_unique<TReport_DM>();
        QVERIFY(OrvoTest::openConnection(m_db, Writer));
        // Emptied every time so each test can insert the same ids without clashing with earlier
        // rows.
        for (const char *table : {"T_LPerson", "T_FPerson", "T_PersonPhoto"})
            QVERIFY(exec(u"DELETE FROM "_s + QString::fromLatin1(table)));
        // Restarts the box record so AskedBoxes and LastBox reflect only this test.
        TVeskPublic::ClearTestBoxes();
    }
    void cleanup()
    {
        // Empty functions reset both hooks, so no later test runs a previous test's runner or
        // lambda capturing its locals.
        ReportPreview::SetRunner({});
        ReportPreview::SetPdfFileChooser({});
        m_report.reset();
        // Drops the Writer connection so the next init can open it again under the same name.
        QSqlDatabase::removeDatabase(Writer);
        tearDownStation();
    }

    // Each row stores one domestic person; cardShows and sceneShows index the size lists built in
    // the test: 0 nothing, 1 the stored photo, 2 the placeholder.
    void domesticWindowFollowsItsRules_data()
    {
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<QString>("birthDay");
        QTest::addColumn<QString>("isUpload");
        QTest::addColumn<QString>("uploadTime");
        QTest::addColumn<bool>("photos");       // card and scene photo stored
        QTest::addColumn<bool>("placeholder");  // Image/NotPhoto.jpg in the program folder
        QTest::addColumn<QString>("cardTypeName");
        QTest::addColumn<QString>("birthText");
        QTest::addColumn<QString>("uploadText");
        QTest::addColumn<QString>("uploadTimeText");
        QTest::addColumn<int>("cardShows");     // 0 nothing, 1 the photo, 2 the placeholder
        QTest::addColumn<bool>("cardScaled");
        QTest::addColumn<int>("sceneShows");

        // Card type 11 keeps the card photo at natural size, so cardScaled is false.
        QTest::newRow("resident card, uploaded, photos at natural size")
            << u"11"_s << u"19800101"_s << u"1"_s << u"202403061200"_s << true << true
            << u"居民身份证"_s << u"1980-01-01"_s << u"已上传"_s << u"2024-03-06 12:00"_s << 1 << false << 1;
        QTest::newRow("other card type stretched, not uploaded")
            << u"13"_s << u"19800101"_s << u"0"_s << QString() << true << true
            << u"临时居民身份证"_s << u"1980-01-01"_s << u"未上传"_s << QString() << 1 << true << 1;
        // Upload flag 2 reads as not uploaded, and its stored upload time is not shown either.
        QTest::newRow("only 1 counts as uploaded")
            << u"11"_s << u"19800101"_s << u"2"_s << u"202403061200"_s << true << true
            << u"居民身份证"_s << u"1980-01-01"_s << u"未上传"_s << QString() << 1 << false << 1;
        // A seven-digit birthday leaves the birth field with only its mask, which shown() turns
        // into an empty string.
        QTest::newRow("birth date of seven digits is not shown")
            << u"11"_s << u"1980010"_s << u"0"_s << QString() << true << true
            << u"居民身份证"_s << QString() << u"未上传"_s << QString() << 1 << false << 1;
        // Without photos both labels get the placeholder; with card type 13 the card one is
        // stretched.
        QTest::newRow("no photos: placeholders, the card one follows the card type")
            << u"13"_s << u"19800101"_s << u"0"_s << QString() << false << true
            << u"临时居民身份证"_s << u"1980-01-01"_s << u"未上传"_s << QString() << 2 << true << 2;
        // Without photos or placeholder both labels stay empty, so cardScaled is never compared in
        // this row.
        QTest::newRow("no photos and no placeholder file")
            << u"11"_s << u"19800101"_s << u"0"_s << QString() << false << false
            << u"居民身份证"_s << u"1980-01-01"_s << u"未上传"_s << QString() << 0 << false << 0;
    }
    void domesticWindowFollowsItsRules()
    {
        QFETCH(QString, cardType);
        QFETCH(QString, birthDay);
        QFETCH(QString, isUpload);
        QFETCH(QString, uploadTime);
        QFETCH(bool, photos);
        QFETCH(bool, placeholder);
        QFETCH(QString, cardTypeName);
        QFETCH(QString, birthText);
        QFETCH(QString, uploadText);
        QFETCH(QString, uploadTimeText);
        QFETCH(int, cardShows);
        QFETCH(bool, cardScaled);
        QFETCH(int, sceneShows);
        // Designated initializers leave the id and name at their defaults.
        const LPerson person{.cardType = cardType, .birthDay = birthDay, .isUpload = isUpload, .uploadTime = uploadTime};
        QVERIFY(addLPerson(person));
        if (photos) {
            // Flag 0 is the 102x126 card photo and flag 1 the 160x120 scene photo, so a size alone
            // tells which one a label holds.
            QVERIFY(addPhoto(person.id, u"L"_s, u"0"_s, photo(102, 126, Qt::red)));
            QVERIFY(addPhoto(person.id, u"L"_s, u"1"_s, photo(160, 120, Qt::blue)));
        }
        if (placeholder)
            QVERIFY(installNoPhoto());

        TFrm_LPersonDetail form;
        form.PersonId = person.id;
        form.show();
        QCOMPARE(form.windowTitle(), u"国内人员详情"_s);
        QCOMPARE(form.Ed_Name->text(), u"张伟"_s);
        QCOMPARE(form.Ed_Sex->text(), u"男"_s);
        QCOMPARE(form.Ed_Nation->text(), u"汉族"_s);
        QCOMPARE(form.Ed_Region->text(), u"北京市东城区"_s);
        QCOMPARE(form.ME_Address->toPlainText(), u"北京市东城区演示路8号"_s);
        QCOMPARE(form.Ed_RegPerson->text(), u"演示操作员"_s);
        // Compared through shown() because the masked edit would return its separators even when
        // empty.
        QCOMPARE(shown(form.MEd_RegTime), u"2024-03-05 09:30"_s);
        QCOMPARE(form.Ed_CardType->text(), cardTypeName);
        QCOMPARE(form.CardType, cardType);
        QCOMPARE(shown(form.MEd_BirthDay), birthText);
        QCOMPARE(form.Ed_IsUpload->text(), uploadText);
        QCOMPARE(shown(form.MEd_UploadTime), uploadTimeText);
        // For example cardShows 2 expects noPhotoSize(), while 0 expects the invalid size reported
        // for a null pixmap.
        const QList<QSize> sizes{QSize(), QSize(102, 126), noPhotoSize()};
        const QList<QSize> sceneSizes{QSize(), QSize(160, 120), noPhotoSize()};
        QCOMPARE(picture(form.Img_CardPhoto).size, sizes.at(cardShows));
        // Scaling is only meaningful when a pixmap is present.
        if (cardShows)
            QCOMPARE(picture(form.Img_CardPhoto).scaled, cardScaled);
        QCOMPARE(picture(form.Img_Head).size, sceneSizes.at(sceneShows));
        // The scene photo is never stretched in any row, placeholder included.
        QVERIFY(!picture(form.Img_Head).scaled);
    }

    // An id without a row leaves every field and both labels empty, even though the placeholder
    // file is installed.
    void unknownPersonShowsNothing()
    {
        // A real person exists, so the empty result comes from the id mismatch rather than an
        // empty table.
        QVERIFY(addLPerson({}));
        QVERIFY(installNoPhoto());
        TFrm_LPersonDetail form;
        form.PersonId = u"nobody"_s;
        form.show();
        QVERIFY(form.Ed_Name->text().isEmpty() && form.Ed_CardType->text().isEmpty()
                && form.Ed_IsUpload->text().isEmpty() && shown(form.MEd_BirthDay).isEmpty());
        QVERIFY(form.Img_CardPhoto->pixmap().isNull());
        QVERIFY(form.Img_Head->pixmap().isNull());
    }

    void foreignWindowFollowsItsRules_data()
    {
        QTest::addColumn<bool>("photo");
        // The foreign card image is stretched in both rows, photo or placeholder.
        QTest::newRow("card photo, stretched") << true;
        QTest::newRow("placeholder, stretched") << false;
    }
    void foreignWindowFollowsItsRules()
    {
        QFETCH(bool, photo);
        const QString id = u"1016501000001202403051015F01"_s;
        QVERIFY(addFPerson(id));
        if (photo)
            QVERIFY(addPhoto(id, u"F"_s, u"0"_s, ::photo(90, 120, Qt::green)));
        QVERIFY(installNoPhoto());
        TFrm_FPersonDetail form;
        form.PersonId = id;
        form.show();
        QCOMPARE(form.windowTitle(), u"国外人员详情"_s);
        QCOMPARE(form.Ed_SurName->text(), u"SMITH"_s);
        QCOMPARE(form.Ed_EngName->text(), u"JOHN"_s);
        QCOMPARE(form.Ed_Sex->text(), u"男"_s);
        QCOMPARE(form.Ed_Nationality->text(), u"美国"_s);
        QCOMPARE(form.Ed_CardType->text(), u"普通护照"_s);
        QCOMPARE(form.Ed_CardNum->text(), u"P1234567"_s);
        QCOMPARE(shown(form.MEd_BirthDay), u"1975-08-08"_s);
        QCOMPARE(form.Ed_IsUpload->text(), u"已上传"_s);
        QCOMPARE(shown(form.MEd_UploadTime), u"2024-03-06 12:00"_s);
        QCOMPARE(picture(form.Img_CardPhoto).size, photo ? QSize(90, 120) : noPhotoSize());
        QVERIFY(form.Img_CardPhoto->hasScaledContents());
    }

    // Only the second character counts: NY shows the button and YN hides it.
    void printButtonFollowsTheSecondFlag_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("visible");
        QTest::newRow("YY") << u"YY"_s << true;
        QTest::newRow("NY") << u"NY"_s << true;
        QTest::newRow("YN") << u"YN"_s << false;
        QTest::newRow("NN") << u"NN"_s << false;
    }
    void printButtonFollowsTheSecondFlag()
    {
        QFETCH(QString, flags);
        QFETCH(bool, visible);
        // Set before the forms are constructed and shown.
        m_cfg->ExportPrintFlags = flags;
        TFrm_LPersonDetail domestic;
        TFrm_FPersonDetail foreign;
        domestic.show();
        foreign.show();
        QCOMPARE(domestic.Btn_Print->isVisible(), visible);
        QCOMPARE(foreign.Btn_Print->isVisible(), visible);
    }

    void domesticSheetPrintsThePerson_data()
    {
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<bool>("centred");
        // Card type 11 centres the photo at natural size; any other type stretches it instead.
        QTest::newRow("resident card: centred at natural size") << u"11"_s << true;
        QTest::newRow("other card: stretched") << u"13"_s << false;
    }
    void domesticSheetPrintsThePerson()
    {
        QFETCH(QString, cardType);
        QFETCH(bool, centred);
        const LPerson person{.cardType = cardType};
        QVERIFY(addLPerson(person));
        QVERIFY(addPhoto(person.id, u"L"_s, u"0"_s, photo(102, 126, Qt::red)));
        QVERIFY(installTemplate(u"LPersonInfo.json"_s));
        TFrm_LPersonDetail form;
        form.PersonId = person.id;
        form.show();
        // Kept by reference so it can be checked both inside the preview and after it closes.
        TReportQuery &query = m_report->ADOQuery_LPerson;
        bool previewed = false;
        const QString text = printedText(form, &previewed, [&](const TReportSheet &sheet) {
            QCOMPARE(query.RecordCount(), 1);
            // Values the report computes from the stored raw columns, e.g. sex '1' becomes 男,
            // 19800101 becomes 1980-01-01, and upload flag '0' makes the upload time read 未上传.
            const QList<std::pair<QString, QString>> calculated{
                {u"F_TempSex"_s, u"男"_s}, {u"F_TempBirthday"_s, u"1980-01-01"_s},
                {u"F_TempRegTime"_s, u"2024-03-05 09:30"_s}, {u"F_TempNation"_s, u"汉族"_s},
                {u"F_TempUploadTime"_s, u"未上传"_s}, {u"F_TempRegion"_s, u"北京市东城区"_s}};
            for (const auto &[field, value] : calculated)
                QCOMPARE(query.FieldText(0, field), value);
            // The sheet's picture object carries the stored 102x126 card photo, with Center and
            // Stretched always opposite.
            const TReportPicture *p = sheet.FindPicture(u"LPicture"_s);
            QVERIFY(p && p->Picture.size() == QSize(102, 126));
            QCOMPARE(p->Center, centred);
            QCOMPARE(p->Stretched, !centred);
        });
        QVERIFY(previewed);
        // The card type name is taken from the window, so the sheet must agree with what the form
        // showed.
        for (const QString &expected : {u"张伟"_s, Company, u"值班员甲"_s, u"未上传"_s, form.Ed_CardType->text()})
            QVERIFY2(text.contains(expected), qPrintable(expected + u" not in: "_s + text));
        // After printing the query is closed again, no ShowImage.jpg is left in Temp and no
        // message box was raised.
        QVERIFY(!query.Active());
        QVERIFY(!QFile::exists(exePath() + u"Temp/ShowImage.jpg"_s));
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    }

    void foreignSheetPrintsThePerson()
    {
        const QString id = u"1016501000001202403051015F01"_s;
        QVERIFY(addFPerson(id));
        // No photo is stored for this person, so the sheet has to use this placeholder.
        QVERIFY(installNoPhoto());
        QVERIFY(installTemplate(u"FPersonInfo.json"_s));
        TFrm_FPersonDetail form;
        form.PersonId = id;
        form.show();
        bool previewed = false;
        const QString text = printedText(form, &previewed, [](const TReportSheet &sheet) {
            // Without a photo the placeholder goes in.
            QVERIFY(!sheet.FindPicture(u"FPicture"_s)->Picture.isNull());
        });
        QVERIFY(previewed);
        for (const QString &expected : {u"SMITH"_s, Company, u"美国"_s, u"2024-03-06 12:00"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u" not in: "_s + text));
        // The foreign query is closed once the print finishes.
        QVERIFY(!m_report->ADOQuery_FPerson.Active());
    }

    // No template is installed, so each form must refuse with one error box and never reach the
    // preview.
    void missingTemplateStopsBeforeAnySql()
    {
        QVERIFY(addLPerson({}));
        TFrm_LPersonDetail domestic;
        TFrm_FPersonDetail foreign;
        for (TPersonDetailForm *form : {static_cast<TPersonDetailForm *>(&domestic),
                                        static_cast<TPersonDetailForm *>(&foreign)}) {
            // Cleared per form so each one's box count is exactly one.
            TVeskPublic::ClearTestBoxes();
            form->PersonId = LPerson{}.id;
            bool previewed = false;
            printedText(*form, &previewed);
            QVERIFY(!previewed);
            QCOMPARE(TVeskPublic::AskedBoxes().size(), 1);
            QCOMPARE(TVeskPublic::LastBox().Text, u"未找到报表文件,不能打印数据"_s);
            QCOMPARE(TVeskPublic::LastBox().Caption, u"错误"_s);
        }
        // Neither query ever ran a statement, showing the template is checked before any SQL.
        QVERIFY(m_report->ADOQuery_LPerson.LastStatement().isEmpty());
        QVERIFY(m_report->ADOQuery_FPerson.LastStatement().isEmpty());
    }

    // A template that cannot serve prints nothing; the operator sees why, the log keeps it.
    void unusableTemplateIsRefusedWithItsReason_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        // The padding makes the file exactly one byte over the bound: prefix length s plus
        // MaxTemplateBytes - s - 1 x's plus the two closing bytes totals MaxTemplateBytes + 1,
        // e.g. 1048577 against 1048576.
        QByteArray big = "{\"objects\": [], \"note\": \"";
        big += QByteArray(TReportSheet::MaxTemplateBytes - big.size() - 1, 'x') + "\"}";
        QTest::newRow("a byte beyond the bound")
            << big << u"报表文件过大:%1有1048577字节,报表文件不能超过1048576字节"_s;
        // Non-JSON content is refused with the format error naming the file.
        QTest::newRow("not a template") << QByteArray("<TfrxReport/>") << u"%1:报表模板格式错误"_s;
    }
    void unusableTemplateIsRefusedWithItsReason()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QVERIFY(addLPerson({}));
        QVERIFY(installNoPhoto());
        const QString path = exePath() + u"Report/LPersonInfo.json"_s;
        QFile file(path);
        // Written straight to the template path, replacing the asset copy that installTemplate
        // would give.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();
        // The message names the file, so %1 is filled with the full path before comparing.
        reason = reason.arg(path);
        // The same reason must appear both in the last log line and in the single error box shown
        // to the operator.
        QVERIFY(domesticPrintFails(reason));
        QCOMPARE(TVeskPublic::AskedBoxes().size(), 1);
        QVERIFY2(TVeskPublic::LastBox().Text.startsWith(u"报表文件无法使用,不能打印数据:"_s + reason),
                 qPrintable(TVeskPublic::LastBox().Text));
        QCOMPARE(TVeskPublic::LastBox().Caption, u"错误"_s);
    }

    // The id goes into the statement as a bound value: a quoted condition finds nobody.
    void hostileIdFindsNobody()
    {
        // The preview opens even though the hostile id matches nobody; the sheet just has no rows.
        QVERIFY(addLPerson({}));
        QVERIFY(installNoPhoto());
        QVERIFY(installTemplate(u"LPersonInfo.json"_s));
        TFrm_LPersonDetail form;
        // If pasted into the SQL text this condition would match every row; a record count of 0
        // shows it was bound as a value.
        form.PersonId = u"x' OR '1'='1"_s;
        bool previewed = false;
        printedText(form, &previewed, [this](const TReportSheet &) {
            QCOMPARE(m_report->ADOQuery_LPerson.RecordCount(), 0);
        });
        QVERIFY(previewed);
    }

    // Neither a photo nor the placeholder is available, so the print fails; with an empty reason
    // only the log prefix is checked.
    void printFailsWithoutPhotoAndPlaceholder()
    {
        QVERIFY(addLPerson({}));
        QVERIFY(installTemplate(u"LPersonInfo.json"_s));
        QVERIFY(domesticPrintFails(QString()));
    }

    // No photo and no placeholder here either, yet the print succeeds when the template holds no
    // picture object.
    void templateWithoutPictureObjectPrints()
    {
        QVERIFY(addLPerson({}));
        QFile file(exePath() + u"Report/LPersonInfo.json"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A minimal template: one text object reading the name field and the company name from the
        // OUT_LDB dataset.
        file.write(R"({"dataset": "OUT_LDB", "objects": [
            {"type": "text", "rect": [20, 20, 170, 10], "text": "[OUT_LDB.F_Name] [CompanyName]"}]})");
        file.close();
        TFrm_LPersonDetail form;
        form.PersonId = LPerson{}.id;
        bool previewed = false;
        const QString text = printedText(form, &previewed);
        QVERIFY(previewed);
        QVERIFY2(text.contains(u"张伟"_s), qPrintable(text));
    }
};

// Creates the application and runs the slots, with init and cleanup around each test and
// initTestCase once at the start.
QTEST_MAIN(TstDbPersonDetail)
#include "tst_db_persondetail.moc"
