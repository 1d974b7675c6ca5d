// The photo viewer, offscreen: loading (JPEG only), additive zoom steps, the floor at 0,
// back to natural size, "save as" (always + ".jpg"; errors in a box), closing removes temp.jpg.
#include "Frm_ViewPhoto.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

class tst_ViewPhoto : public QObject
{
    Q_OBJECT

private:
    // One temporary folder for the whole class holds the sample JPEG, the program folder and saved
    // copies.
    QTemporaryDir dir;
    QString jpeg;  // a 200 x 100 JPEG

    // What the save-file hook hands back; empty acts as a cancelled dialog.
    QString savedName;
    // Counts hook calls, so a test can show the dialog was never reached.
    int dialogCalls = 0;
    QString lastTitle;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Points the program folder into the temporary directory so files the form writes there
        // stay inside it.
        TSysOper::SetExePath(dir.path() + u"/"_s);
        TVeskPublic::SetTestMode(true);
        jpeg = dir.filePath(u"photo.jpg"_s);
        QImage img(200, 100, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QVERIFY(img.save(jpeg, "JPG"));
        // Replaces the file dialog: it records the call and title and returns savedName.
        TFrm_ViewPhoto::SetSaveFileNameHook([this](QWidget *, const QString &title, const QString &) -> QString {
            ++dialogCalls;
            lastTitle = title;
            return savedName;
        });
    }
    void init()
    {
        dialogCalls = 0;
        TVeskPublic::ClearTestBoxes();
    }
    void cleanupTestCase()
    {
        // An empty function removes the hook.
        TFrm_ViewPhoto::SetSaveFileNameHook({});
        TSysOper::SetExePath(QString());
    }

    void windowAndLoading()
    {
        TFrm_ViewPhoto viewer;
        QCOMPARE(viewer.objectName(), u"Frm_ViewPhoto"_s);
        QCOMPARE(viewer.windowTitle(), u"图片信息查看"_s);
        QVERIFY(viewer.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(viewer.size(), QSize(732, 423));
        QCOMPARE(viewer.Sbt_Zoom->toolTip(), u"放大图片"_s);
        QCOMPARE(viewer.Sbt_Zoom->property("tag").toInt(), 9999);

        // Not a JPEG (a PNG under a .jpg name), or no file: refused, nothing shown.
        const QString png = dir.filePath(u"png.jpg"_s);
        // PNG content under a .jpg name: the check goes by content, not extension.
        QVERIFY(QImage(10, 10, QImage::Format_RGB32).save(png, "PNG"));
        QVERIFY(!viewer.LoadPhoto(png));
        QVERIFY(!viewer.LoadPhoto(dir.filePath(u"none.jpg"_s)));
        QVERIFY(!viewer.HasPhoto());

        // Zooming and saving do nothing without a photo.
        viewer.Sbt_ZoomClick();
        viewer.Sbt_SaveClick();
        // Without a photo the zoom factor stays 1.0 and the dialog hook is never called.
        QCOMPARE(viewer.ZoomFactor(), 1.0);
        QCOMPARE(dialogCalls, 0);

        QVERIFY(viewer.LoadPhoto(jpeg));
        QCOMPARE(viewer.ShownSize(), QSize(200, 100));
        // The zoomed copy is hidden at natural size.
        QVERIFY(!viewer.Image_Order->isVisibleTo(&viewer));
    }

    void zoomSteps()
    {
        TFrm_ViewPhoto viewer;
        QVERIFY(viewer.LoadPhoto(jpeg));
        // Each step adds 0.1 to the factor: 1.3 gives 260 x 130, whereas multiplying by 1.1 three
        // times would give 266 x 133.
        for (int i = 0; i < 3; ++i)
            viewer.Sbt_ZoomClick();
        QCOMPARE(viewer.ShownSize(), QSize(260, 130));
        // Once zoomed, the zoomed copy replaces the source image on screen.
        QVERIFY(viewer.Image_Order->isVisibleTo(&viewer));
        QVERIFY(!viewer.Image_Source->isVisibleTo(&viewer));
        viewer.Sbt_NarrowClick();
        viewer.Sbt_NarrowClick();
        QCOMPARE(viewer.ShownSize(), QSize(220, 110));  // steps add up on the natural size
        // The scroll area's content widget is resized with the image.
        QCOMPARE(viewer.ScrollBox1->widget()->size(), QSize(220, 110));

        // Down to 0, never below; then back to natural size.
        for (int i = 0; i < 20; ++i)
            viewer.Sbt_NarrowClick();
        QCOMPARE(viewer.ZoomFactor(), 0.0);
        QCOMPARE(viewer.ShownSize(), QSize(0, 0));
        viewer.Sbt_ZoomClick();
        // One step up from 0 gives 0.1, so 20 x 10.
        QCOMPARE(viewer.ShownSize(), QSize(20, 10));
        viewer.Sbt_EqualClick();
        QCOMPARE(viewer.ZoomFactor(), 1.0);
        QCOMPARE(viewer.ShownSize(), QSize(200, 100));
        QVERIFY(!viewer.Image_Order->isVisibleTo(&viewer));
    }

    void saveAs_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain name") << u"copy"_s << u"copy.jpg"_s;
        // ".jpg" is appended even when the chosen name already ends with it.
        QTest::newRow("name ending in .jpg") << u"copy2.jpg"_s << u"copy2.jpg.jpg"_s;
    }
    void saveAs()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        TFrm_ViewPhoto viewer;
        QVERIFY(viewer.LoadPhoto(jpeg));
        // Zoomed first, yet the saved file matches the loaded file byte for byte.
        viewer.Sbt_ZoomClick();  // the natural-size photo is saved, not the zoomed copy
        savedName = dir.filePath(chosen);
        viewer.Sbt_SaveClick();
        QCOMPARE(dialogCalls, 1);
        QCOMPARE(lastTitle, u"图片另存为:"_s);
        QFile out(dir.filePath(written));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QFile in(jpeg);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), in.readAll());
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    }

    void saveCancelledAndFailed()
    {
        TFrm_ViewPhoto viewer;
        QVERIFY(viewer.LoadPhoto(jpeg));
        // An empty name from the dialog means cancelled: no file and no box.
        savedName.clear();
        viewer.Sbt_SaveClick();
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());

        // The folder does not exist, so writing fails and a warning box is shown that is not
        // top-most.
        savedName = dir.filePath(u"no/such/folder/x"_s);
        viewer.Sbt_SaveClick();
        const TMessageBoxRecord box = TVeskPublic::LastBox();
        QCOMPARE(box.Text, u"图片另存时出错"_s);
        QCOMPARE(box.Caption, u"提示"_s);
        QCOMPARE(box.Icon, QMessageBox::Warning);
        QVERIFY(!box.TopMost);
    }

    void closingRemovesTempAndFreesItself()
    {
        const QString temp = dir.filePath(u"temp.jpg"_s);
        QVERIFY(QFile::copy(jpeg, temp));
        // QPointer turns null once the form deletes itself after closing.
        QPointer<TFrm_ViewPhoto> viewer = new TFrm_ViewPhoto;
        QVERIFY(viewer->LoadPhoto(temp));
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        // FindOpen returns the one viewer currently shown.
        QCOMPARE(TFrm_ViewPhoto::FindOpen(), viewer.data());
        // Esc reaches the form whatever control has the focus.
        viewer->ScrollBox1->setFocus();
        // Esc sent to the scroll area still closes the whole form.
        QTest::keyClick(viewer->ScrollBox1, Qt::Key_Escape);
        // QTRY_VERIFY keeps waiting because the form is deleted later, not inside the key event.
        QTRY_VERIFY(viewer.isNull());
        // Closing deletes temp.jpg in the program folder.
        QVERIFY(!QFile::exists(temp));
        QVERIFY(!TFrm_ViewPhoto::FindOpen());
    }
};

QTEST_MAIN(tst_ViewPhoto)
#include "tst_viewphoto.moc"
