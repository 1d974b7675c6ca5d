/*
 * Shows one JPEG photo in a fixed-size top-most window with a drawn title strip, five flat buttons
 * and a scroll area. The scroll area's canvas holds two labels at the origin: Image_Source holds
 * the photo at natural size and Image_Order a scaled copy, and showPicture raises whichever is
 * current and sizes the canvas to it. LoadPhoto keeps both the decoded image and the file's raw
 * bytes: zooming always rescales the kept image, and saving writes the kept bytes. An event filter
 * on every child catches Escape and lets the title strip drag the window.
 */
#include "Frm_ViewPhoto.h"

#include "DialogFolder.h"
#include "OrvoStyle.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Function-local static, so every viewer shares one hook; while it is empty the real file dialog
// is used.
TFrm_ViewPhoto::SaveFileNameHook &saveHook()
{
    static TFrm_ViewPhoto::SaveFileNameHook hook;
    return hook;
}

// The title strip: drawn here so the viewer needs no picture file.
QPixmap titlePixmap()
{
    // Same width as the form and same height as Panel1, so the strip fills the panel.
    QImage img(732, 22, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 22);
    g.setColorAt(0, QColor(40, 110, 190));
    g.setColorAt(1, QColor(18, 52, 110));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::white);
    QFont f(u"宋体"_s);
    f.setPixelSize(13);
    p.setFont(f);
    p.drawText(img.rect().adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, u"图片信息查看"_s);
    return QPixmap::fromImage(img);
}

QToolButton *speedButton(QWidget *parent, const QString &name, const QString &glyph,
                         const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);          // flat
    button->setFocusPolicy(Qt::NoFocus); // like a speed button: never takes the focus
    button->setText(glyph);
    button->setToolTip(hint);
    button->setFixedSize(22, 20);
    OrvoStyle::OptOut(button);   // the application style sheet leaves it alone
    return button;
}

} // namespace

// Qt::Window keeps it a separate top-level window even when a parent is given.
TFrm_ViewPhoto::TFrm_ViewPhoto(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint
                      | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(u"Frm_ViewPhoto"_s);
    // Closing frees the object, so a caller must not use its pointer after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"图片信息查看"_s);
    QFont f(u"宋体"_s);
    f.setPixelSize(16);
    setFont(f);
    setFixedSize(732, 423);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setFixedHeight(22);
    // Placed by geometry rather than by the layout, so it lies across the whole panel; the lower()
    // call below puts it behind the buttons.
    Img_Title = new QLabel(Panel1);
    Img_Title->setObjectName(u"Img_Title"_s);
    Img_Title->setScaledContents(true);
    Img_Title->setPixmap(titlePixmap());
    Img_Title->setCursor(Qt::SizeAllCursor);
    Img_Title->setGeometry(0, 0, 732, 22);
    Img_Title->installEventFilter(this);

    auto *buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 1, 4, 1);
    buttons->setSpacing(2);
    buttons->addStretch();
    Sbt_Save = speedButton(Panel1, u"Sbt_Save"_s, u"S"_s, u"图片另存..."_s);
    Sbt_Zoom = speedButton(Panel1, u"Sbt_Zoom"_s, u"+"_s, u"放大图片"_s);
    Sbt_Narrow = speedButton(Panel1, u"Sbt_Narrow"_s, u"−"_s, u"缩小图片"_s);
    Sbt_Equal = speedButton(Panel1, u"Sbt_Equal"_s, u"="_s, u"原始大小"_s);
    Sbt_Close = speedButton(Panel1, u"Sbt_Close"_s, u"×"_s, u"退出窗体"_s);
    Sbt_Save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    Sbt_Close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    for (QToolButton *b : {Sbt_Save, Sbt_Zoom, Sbt_Narrow, Sbt_Equal, Sbt_Close})
        buttons->addWidget(b);
    Img_Title->lower();
    layout->addWidget(Panel1);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(u"ScrollBox1"_s);
    ScrollBox1->setToolTip(u"图片浏览"_s);
    // Not resizable: the canvas keeps the size showPicture gives it, so scroll bars appear once
    // the picture is larger than the viewport.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setStyleSheet(u"QScrollArea { background: white; }"_s);
    auto *canvas = new QWidget;
    canvas->setAutoFillBackground(true);
    QPalette pal = canvas->palette();
    pal.setColor(QPalette::Window, Qt::white);
    canvas->setPalette(pal);
    Image_Source = new QLabel(canvas);
    Image_Source->setObjectName(u"Image_Source"_s);
    Image_Source->move(0, 0);
    Image_Order = new QLabel(canvas);
    Image_Order->setObjectName(u"Image_Order"_s);
    Image_Order->setScaledContents(true);
    Image_Order->move(0, 0);
    Image_Order->hide();
    // The canvas stays empty until a photo is loaded.
    canvas->resize(0, 0);
    ScrollBox1->setWidget(canvas);
    ScrollBox1->viewport()->setAutoFillBackground(true);
    ScrollBox1->viewport()->setPalette(pal);
    layout->addWidget(ScrollBox1);

    connect(Sbt_Save, &QToolButton::clicked, this, &TFrm_ViewPhoto::Sbt_SaveClick);
    connect(Sbt_Zoom, &QToolButton::clicked, this, &TFrm_ViewPhoto::Sbt_ZoomClick);
    connect(Sbt_Narrow, &QToolButton::clicked, this, &TFrm_ViewPhoto::Sbt_NarrowClick);
    connect(Sbt_Equal, &QToolButton::clicked, this, &TFrm_ViewPhoto::Sbt_EqualClick);
    connect(Sbt_Close, &QToolButton::clicked, this, &TFrm_ViewPhoto::Sbt_CloseClick);

    // The form sees keys before its controls (Esc closes whatever has the focus).
    const auto children = findChildren<QWidget *>();
    // Covers only the children that exist now; widgets added later get no filter.
    for (QWidget *child : children)
        child->installEventFilter(this);
}

TFrm_ViewPhoto::~TFrm_ViewPhoto() = default;

// Matches by object name, then checks the type; returns the first match.
TFrm_ViewPhoto *TFrm_ViewPhoto::FindOpen()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets) {
        if (w->objectName() == u"Frm_ViewPhoto"_s) {
            if (auto *viewer = qobject_cast<TFrm_ViewPhoto *>(w))
                return viewer;
        }
    }
    return nullptr;
}

void TFrm_ViewPhoto::SetSaveFileNameHook(SaveFileNameHook hook)
{
    saveHook() = std::move(hook);
}

// The whole file is read into memory so that "save as" can write exactly these bytes.
bool TFrm_ViewPhoto::LoadPhoto(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // A JPEG image only, whatever the file is called.
    QImageReader reader(&buffer, "jpeg");
    // The format is forced, so a PNG file named .jpg fails to decode and LoadPhoto returns false.
    reader.setDecideFormatFromContent(false);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    // The members change only after a successful decode, so a failed load leaves the current photo
    // in place.
    m_image = image;
    m_jpegData = data;
    m_hasPhoto = true;
    Image_Source->setPixmap(QPixmap::fromImage(image));
    Image_Source->resize(image.size());
    showPicture(Image_Source);
    return true;
}

void TFrm_ViewPhoto::ZoomPhoto(double factor)
{
    if (!m_hasPhoto)
        return;
    // Example: a 640×480 photo at factor 1.3 gives lround(832.0) × lround(624.0) = 832×624.
    const int w = int(std::lround(m_image.width() * factor));
    const int h = int(std::lround(factor * m_image.height()));
    // A negative factor changes nothing at all, not even which label is shown.
    if (w < 0 || h < 0)
        return;
    QPixmap zoomed;
    // At factor 0 the pixmap stays null and the label shrinks to 0×0, so no picture is visible
    // while Image_Source is still hidden.
    if (w > 0 && h > 0) {
        zoomed = QPixmap::fromImage(m_image.scaled(w, h, Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation));
        if (zoomed.isNull())
            return;  // no memory for it: the picture shown stays
    }
    Image_Order->setPixmap(zoomed);
    Image_Order->resize(w, h);
    showPicture(Image_Order);
    Image_Source->hide();
}

QSize TFrm_ViewPhoto::ShownSize() const
{
    // isVisibleTo(this) asks about visibility within the form, so this answers correctly before
    // the window is shown. Image_Order is checked first because Image_Source is hidden while a
    // zoom is on.
    if (Image_Order->isVisibleTo(this))
        return Image_Order->size();
    if (Image_Source->isVisibleTo(this))
        return Image_Source->size();
    return QSize();
}

void TFrm_ViewPhoto::showPicture(QLabel *picture)
{
    picture->move(0, 0);
    picture->show();
    picture->raise();
    // The canvas size sets the scroll range.
    ScrollBox1->widget()->resize(picture->size());
}

void TFrm_ViewPhoto::Sbt_ZoomClick()
{
    if (!m_hasPhoto)
        return;
    // Example: from 1.0, three clicks give about 1.3, and each click rescales from the kept image,
    // never from the previous zoom.
    m_factor += 0.1;
    ZoomPhoto(m_factor);
}

void TFrm_ViewPhoto::Sbt_NarrowClick()
{
    if (!m_hasPhoto)
        return;
    // Example: ten clicks from 1.0 leave about 1e-16, which becomes 0. Further clicks make the
    // factor negative, and ZoomPhoto then ignores it.
    m_factor -= 0.1;
    // Repeated steps of 0.1 leave a rest like 1e-16 instead of 0.
    if (m_factor < 1e-9)
        m_factor = 0.0;
    ZoomPhoto(m_factor);
}

void TFrm_ViewPhoto::Sbt_EqualClick()
{
    // Runs even without a photo: the factor is reset and the zoomed label is emptied.
    m_factor = 1.0;
    Image_Order->hide();
    Image_Order->clear();
    Image_Order->resize(0, 0);
    if (m_hasPhoto)
        showPicture(Image_Source);
}

void TFrm_ViewPhoto::Sbt_SaveClick()
{
    if (!m_hasPhoto)
        return;
    const QString title = u"图片另存为:"_s;
    const QString filter = u"*.jpg (*.jpg)"_s;
    QString name;
    // A set hook replaces the dialog completely; the remembered folder is neither read nor
    // updated.
    if (saveHook()) {
        name = saveHook()(this, title, filter);
    } else {
        QFileDialog dialog(this, title, DialogFolder::Start(u"photo"_s), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().constFirst();
        DialogFolder::Remember(u"photo"_s, name);
    }
    if (name.isEmpty())
        return;
    // ".jpg" goes on always, even after a name that already ends with it.
    QFile out(name + u".jpg"_s);
    // The file's original bytes are written, not the zoomed picture. Success needs a full-length
    // write and a successful flush.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(m_jpegData) != m_jpegData.size() || !out.flush()) {
        out.close();
        TVeskPublic::AppMessageBox(u"图片另存时出错"_s, u"提示"_s, QMessageBox::Warning);
    }
}

void TFrm_ViewPhoto::Sbt_CloseClick()
{
    close();
}

// Handles Escape only when the form itself has the focus; keys sent to children reach eventFilter
// first.
void TFrm_ViewPhoto::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TFrm_ViewPhoto::eventFilter(QObject *watched, QEvent *event)
{
    // Escape on any filtered child closes the form and is consumed.
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (watched == Img_Title) {
        // The cast is used only in the mouse cases below, where the event really is a QMouseEvent.
        auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                // Let the window system move the window, as dragging a caption does.
                if (windowHandle() && windowHandle()->startSystemMove())
                    return true;
                // Manual fallback: the offset is the distance from the frame's top-left corner to
                // the cursor.
                m_dragging = true;
                // Example: cursor at (100,50), frame at (80,40) gives an offset of (20,10); a
                // later cursor position of (300,200) moves the frame to (280,190).
                m_dragOffset = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (m_dragging) {
                move(mouse->globalPosition().toPoint() - m_dragOffset);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            // The release is not consumed; it also passes on to the default handling.
            m_dragging = false;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFrm_ViewPhoto::closeEvent(QCloseEvent *event)
{
    // Removes temp.jpg from the program folder whichever file was loaded; the close is always
    // accepted.
    const QString temp = TSysOper::GetExePath() + u"temp.jpg"_s;
    if (QFile::exists(temp))
        QFile::remove(temp);
    event->accept();
}
