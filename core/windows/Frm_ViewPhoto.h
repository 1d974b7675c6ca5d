// The photo viewer: a small top-most window that shows one person photo at its natural
// size, zooms it in steps of 0.1 and saves it as a JPEG file.
//
// GUI thread only. TImgOper::ViewPhotoInfo opens it: create it without a parent (it belongs
// to the application and deletes itself when closed), LoadPhoto() the temporary file,
// place it and show() it (not modal). At most one is open: FindOpen() finds it by its
// object name "Frm_ViewPhoto". Closing it deletes the program folder's temp.jpg.
//
//   auto *viewer = new TFrm_ViewPhoto;
//   if (!viewer->LoadPhoto(file)) { delete viewer; ... }   // not a JPEG: never shown
//   viewer->move(5, screenHeight - viewer->frameGeometry().height() - 10);
//   viewer->show();
//
// Tests bypass the save dialog with SetSaveFileNameHook().
#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;

class TFrm_ViewPhoto : public QWidget
{
    Q_OBJECT

public:
    explicit TFrm_ViewPhoto(QWidget *parent = nullptr);
    ~TFrm_ViewPhoto() override;

    // The open viewer of the application, or nullptr.
    static TFrm_ViewPhoto *FindOpen();

    // Reads the file as a JPEG image and shows it at natural size. False (nothing changes)
    // when the file cannot be read or is not a JPEG image.
    bool LoadPhoto(const QString &filePath);
    // Shows the photo stretched to factor × its natural size (rounded); errors are ignored.
    void ZoomPhoto(double factor);

    bool HasPhoto() const { return m_hasPhoto; }
    double ZoomFactor() const { return m_factor; }
    // Size of the picture shown now (natural or zoomed).
    QSize ShownSize() const;

    // Test seam for the save dialog: (parent, title, filter) -> chosen name, "" = cancelled.
    using SaveFileNameHook = std::function<QString(QWidget *, const QString &, const QString &)>;
    static void SetSaveFileNameHook(SaveFileNameHook hook);

    // The handlers, public so that the buttons and tests reach the same code.
    void Sbt_SaveClick();
    void Sbt_ZoomClick();
    void Sbt_NarrowClick();
    void Sbt_EqualClick();
    void Sbt_CloseClick();

    // Controls (names as the system knows them).
    QWidget *Panel1 = nullptr;
    QLabel *Img_Title = nullptr;
    QToolButton *Sbt_Save = nullptr;
    QToolButton *Sbt_Zoom = nullptr;
    QToolButton *Sbt_Narrow = nullptr;
    QToolButton *Sbt_Equal = nullptr;
    QToolButton *Sbt_Close = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    QLabel *Image_Source = nullptr;
    QLabel *Image_Order = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPicture(QLabel *picture);

    QImage m_image;          // the loaded photo
    QByteArray m_jpegData;   // the loaded file's bytes, written unchanged by "save as"
    bool m_hasPhoto = false;
    double m_factor = 1.0;
    QPoint m_dragOffset;     // title dragging when the platform cannot move the window
    bool m_dragging = false;
};
