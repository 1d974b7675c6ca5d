#include "ReportSheet.h"

#include "ModalForm.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace {

// Pictures are laid out at the size the screen shows them.
constexpr double PictureDpi = 96.0;
constexpr double MmPerInch = 25.4;
constexpr double FrameWidthMm = 0.2;
// Font sizes a sheet can print legibly on its paper.
constexpr double MinPointSize = 1.0;
constexpr double MaxPointSize = 200.0;

QString key(const QString &name)
{
    return name.trimmed().toUpper();
}

bool readRect(const QJsonValue &value, QRectF *rect)
{
    const QJsonArray a = value.toArray();
    if (a.size() != 4)
        return false;
    for (const QJsonValue &v : a)
        if (!v.isDouble())
            return false;
    *rect = QRectF(a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toDouble(), a.at(3).toDouble());
    return rect->width() >= 0 && rect->height() >= 0;
}

// Whether the box lies on the paper (millimetres); an absurd box would print nothing.
bool onPaper(const QRectF &rect, const QSizeF &paper)
{
    return rect.x() >= 0 && rect.y() >= 0 && rect.width() <= paper.width() && rect.height() <= paper.height()
        && rect.x() <= paper.width() - rect.width() && rect.y() <= paper.height() - rect.height();
}

QRectF toDevice(const QRectF &mm, double dotsPerMm)
{
    return QRectF(mm.x() * dotsPerMm, mm.y() * dotsPerMm, mm.width() * dotsPerMm, mm.height() * dotsPerMm);
}

} // namespace

// ---- pictures ----------------------------------------------------------------------------

bool TReportPicture::LoadFromFile(const QString &path)
{
    QImage image;
    if (!image.load(path))
        return false;
    Picture = image;
    return true;
}

QRectF TReportPicture::Target(const QRectF &box, const QSizeF &natural, bool stretched, bool center)
{
    if (stretched)
        return box;
    QRectF target(box.topLeft(), natural);
    if (center)
        target.moveCenter(box.center());
    return target;
}

// ---- template ----------------------------------------------------------------------------

struct TReportSheet::Object
{
    enum Kind { Text, Memo, Picture, Line } kind = Text;
    QRectF rect;
    QString text;
    QString family;
    double pointSize = 10.5;
    bool bold = false;
    Qt::Alignment align = Qt::AlignLeft;
    bool frame = false;
    TReportPicture picture;
};

TReportSheet::TReportSheet()
    : m_layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter)
{
}

TReportSheet::~TReportSheet() = default;

bool TReportSheet::LoadFromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"报表文件无法读取:"_s + path + u" "_s + file.errorString();
        return false;
    }
    if (!LoadFromData(file.readAll(), error)) {
        *error = path + u":"_s + *error;
        return false;
    }
    return true;
}

bool TReportSheet::LoadFromData(const QByteArray &json, QString *error)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (!doc.isObject()) {
        *error = u"报表模板格式错误:"_s + parse.errorString();
        return false;
    }
    const QJsonObject root = doc.object();
    const QJsonObject page = root.value(u"page").toObject();
    const QString size = page.value(u"size").toString(u"A4"_s).toUpper();
    QPageSize pageSize(QPageSize::A4);
    if (size == u"A5"_s)
        pageSize = QPageSize(QPageSize::A5);
    else if (size == u"B5"_s)
        pageSize = QPageSize(QPageSize::B5);
    else if (size != u"A4"_s) {
        *error = u"报表模板纸张不支持:"_s + size;
        return false;
    }
    const bool landscape = page.value(u"orientation").toString() == u"landscape"_s;
    QSizeF paper = pageSize.size(QPageSize::Millimeter);
    if (landscape)
        paper.transpose();
    QList<std::shared_ptr<Object>> objects;
    const QJsonArray list = root.value(u"objects").toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject o = list.at(i).toObject();
        auto object = std::make_shared<Object>();
        const QString type = o.value(u"type").toString();
        const QString where = u"第"_s + QString::number(i + 1) + u"个对象"_s;
        if (type == u"text"_s)
            object->kind = Object::Text;
        else if (type == u"memo"_s)
            object->kind = Object::Memo;
        else if (type == u"picture"_s)
            object->kind = Object::Picture;
        else if (type == u"line"_s)
            object->kind = Object::Line;
        else {
            *error = where + u"类型未知:"_s + type;
            return false;
        }
        if (!readRect(o.value(u"rect"), &object->rect)) {
            *error = where + u"的位置应为[左,上,宽,高]毫米"_s;
            return false;
        }
        if (!onPaper(object->rect, paper)) {
            *error = where + u"超出纸张:"_s + size + u"纸为"_s + QString::number(paper.width()) + u"×"_s
                     + QString::number(paper.height()) + u"毫米"_s;
            return false;
        }
        object->text = o.value(u"text").toString();
        object->frame = o.value(u"frame").toBool(false);
        const QJsonObject font = o.value(u"font").toObject();
        object->family = font.value(u"family").toString();
        if (font.contains(u"size")) {
            const QJsonValue pointSize = font.value(u"size");
            if (!pointSize.isDouble() || !(pointSize.toDouble() >= MinPointSize && pointSize.toDouble() <= MaxPointSize)) {
                *error = where + u"的字号应在"_s + QString::number(MinPointSize) + u"到"_s
                         + QString::number(MaxPointSize) + u"磅之间"_s;
                return false;
            }
            object->pointSize = pointSize.toDouble();
        }
        object->bold = font.value(u"bold").toBool(false);
        const QString align = o.value(u"align").toString();
        object->align = align == u"center"_s ? Qt::AlignHCenter
                        : align == u"right"_s ? Qt::AlignRight
                                              : Qt::AlignLeft;
        if (object->kind == Object::Picture) {
            object->picture.Name = o.value(u"name").toString();
            object->picture.Rect = object->rect;
            object->picture.Stretched = o.value(u"stretch").toBool(true);
            object->picture.Center = o.value(u"center").toBool(false);
            object->picture.Frame = object->frame;
        }
        objects.append(object);
    }
    m_layout = QPageLayout(pageSize, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(), QPageLayout::Millimeter);
    m_dataset = root.value(u"dataset").toString().trimmed();
    m_objects = objects;
    return true;
}

void TReportSheet::AddDataset(const QString &name, const TReportDataSource *source)
{
    m_datasets.insert(key(name), source);
}

void TReportSheet::SetVariable(const QString &name, const QString &value)
{
    m_variables.insert(key(name), value);
}

TReportPicture *TReportSheet::FindPicture(const QString &name)
{
    return const_cast<TReportPicture *>(std::as_const(*this).FindPicture(name));
}

const TReportPicture *TReportSheet::FindPicture(const QString &name) const
{
    for (const auto &object : m_objects)
        if (object->kind == Object::Picture
            && object->picture.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &object->picture;
    return nullptr;
}

QPageLayout TReportSheet::PageLayout() const
{
    return m_layout;
}

int TReportSheet::PageCount() const
{
    const TReportDataSource *source = m_datasets.value(key(m_dataset));
    return source ? std::max(1, source->RecordCount()) : 1;
}

bool TReportSheet::Expand(const QString &text, int row, QString *out, QString *error) const
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'[') {
            result += c;
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == u'[') {
            result += u'[';
            ++i;
            continue;
        }
        const qsizetype end = text.indexOf(u']', i + 1);
        if (end < 0) {
            *error = u"报表模板引用未结束:"_s + text;
            return false;
        }
        const QString ref = text.mid(i + 1, end - i - 1).trimmed();
        i = end;
        const qsizetype dot = ref.indexOf(u'.');
        if (dot < 0) {
            const auto it = m_variables.constFind(key(ref));
            if (it == m_variables.constEnd()) {
                *error = u"报表模板引用了未知的变量:"_s + ref;
                return false;
            }
            result += it.value();
            continue;
        }
        const QString dataset = ref.left(dot);
        const QString field = ref.mid(dot + 1).trimmed();
        const TReportDataSource *source = m_datasets.value(key(dataset));
        if (!source || !source->HasField(field)) {
            *error = u"报表模板引用了未知的字段:"_s + ref;
            return false;
        }
        // Datasets other than the page's give their first row.
        const int sourceRow = key(dataset) == key(m_dataset) ? row : 0;
        if (sourceRow < source->RecordCount())
            result += source->FieldText(sourceRow, field);
    }
    *out = result;
    return true;
}

namespace {

// How a text goes into its box: the template's font on one line when it fits; else one line
// in a font shrunk down to ShrinkOnOneLine of it; else wrapped (between words, or anywhere
// for a long number) in the largest font whose lines fit the box; at MinFitPointSize whatever
// shows. A memo only wraps. No value of a field is ever cut off at the box's edge.
constexpr double ShrinkOnOneLine = 0.7;
constexpr double MinFitPointSize = 4.0;
constexpr double PointStep = 0.25;

struct FittedText {
    QFont font;
    int flags = 0;
};

FittedText fitText(const QString &text, const QFont &templateFont, const QRectF &inner, Qt::Alignment align,
                   bool memo, QPaintDevice *device)
{
    const double size = templateFont.pointSizeF();
    QFont font = templateFont;
    const int oneLine = int(align | Qt::AlignVCenter | Qt::TextSingleLine);
    if (!memo) {
        for (double s = size; s >= size * ShrinkOnOneLine - 1e-9; s -= PointStep) {
            font.setPointSizeF(s);
            if (QFontMetricsF(font, device).horizontalAdvance(text) <= inner.width())
                return {font, oneLine};
        }
    }
    const Qt::Alignment vertical = memo ? Qt::AlignTop : Qt::AlignVCenter;
    int flags = 0;
    for (double s = size; s >= MinFitPointSize - 1e-9; s -= PointStep) {
        font.setPointSizeF(s);
        const QFontMetricsF metrics(font, device);
        for (int wrap : {int(Qt::TextWordWrap), int(Qt::TextWrapAnywhere)}) {
            flags = int(align | vertical) | wrap;
            const QRectF needed = metrics.boundingRect(inner, flags, text);
            if (needed.width() <= inner.width() + 0.5 && needed.height() <= inner.height() + 0.5)
                return {font, flags};
        }
    }
    return {font, flags};
}

} // namespace

bool TReportSheet::drawPage(QPainter &painter, double dotsPerMm, int row, QString *error) const
{
    for (const auto &object : m_objects) {
        const QRectF box = toDevice(object->rect, dotsPerMm);
        painter.setPen(QPen(Qt::black, FrameWidthMm * dotsPerMm));
        switch (object->kind) {
        case Object::Line:
            painter.drawLine(box.topLeft(), box.bottomRight());
            continue;
        case Object::Picture: {
            const TReportPicture &p = object->picture;
            if (!p.Picture.isNull()) {
                const double dotsPerPixel = dotsPerMm * MmPerInch / PictureDpi;
                const QSizeF natural(p.Picture.width() * dotsPerPixel, p.Picture.height() * dotsPerPixel);
                painter.save();
                painter.setClipRect(box);
                painter.drawImage(TReportPicture::Target(box, natural, p.Stretched, p.Center), p.Picture);
                painter.restore();
            }
            break;
        }
        case Object::Text:
        case Object::Memo: {
            QString text;
            if (!Expand(object->text, row, &text, error))
                return false;
            QFont font = object->family.isEmpty() ? QFont() : QFont(object->family);
            font.setPointSizeF(object->pointSize);
            font.setBold(object->bold);
            const double pad = 0.8 * dotsPerMm;
            const double padTop = object->kind == Object::Memo ? pad : 0.0;
            const QRectF inner = box.adjusted(pad, padTop, -pad, 0);
            const FittedText fitted =
                fitText(text, font, inner, object->align, object->kind == Object::Memo, painter.device());
            painter.setFont(fitted.font);
            painter.drawText(inner, fitted.flags, text);
            break;
        }
        }
        if (object->frame)
            painter.drawRect(box);
    }
    return true;
}

bool TReportSheet::Prepare(QString *error) const
{
    if (!m_dataset.isEmpty() && !m_datasets.contains(key(m_dataset))) {
        *error = u"报表模板的数据集未提供:"_s + m_dataset;
        return false;
    }
    const int pages = PageCount();
    for (int row = 0; row < pages; ++row)
        for (const auto &object : m_objects) {
            QString ignored;
            if ((object->kind == Object::Text || object->kind == Object::Memo)
                && !Expand(object->text, row, &ignored, error))
                return false;
        }
    return true;
}

bool TReportSheet::Print(QPagedPaintDevice *device, QString *error) const
{
    // Every page is checked before the first is drawn: a bad reference prints nothing.
    if (!Prepare(error))
        return false;
    const int pages = PageCount();
    QPainter painter;
    if (!painter.begin(device)) {
        *error = u"无法在打印设备上绘制"_s;
        return false;
    }
    const double dotsPerMm = device->logicalDpiX() / MmPerInch;
    for (int row = 0; row < pages; ++row) {
        if (row > 0)
            device->newPage();
        if (!drawPage(painter, dotsPerMm, row, error))
            return false;
    }
    return painter.end();
}

bool TReportSheet::ExportPdf(const QString &path, QString *error) const
{
    QPdfWriter writer(path);
    writer.setCreator(u"Orvo"_s);
    writer.setPageLayout(m_layout);
    writer.setResolution(300);
    if (!Print(&writer, error))
        return false;
    if (QFileInfo(path).size() <= 0) {
        *error = u"PDF文件未能写入:"_s + path;
        return false;
    }
    return true;
}

// ---- preview -----------------------------------------------------------------------------

namespace ReportPreview {

namespace {

std::function<void(QPrintPreviewDialog *, const TReportSheet &)> &runner()
{
    static std::function<void(QPrintPreviewDialog *, const TReportSheet &)> hook;
    return hook;
}

std::function<QString(QWidget *)> &chooser()
{
    static std::function<QString(QWidget *)> hook;
    return hook;
}

QString defaultPdfPath()
{
    return TSysOper::GetExePath() + u"Temp/Sheet.pdf"_s;
}

// The preview's tool bar keeps zoom, navigation, page set-up and print, and gains the PDF
// export. Its groups, split by separators, are: fit, zoom, orientation, navigation, view
// mode, page set-up + print. Orientation and view mode go.
void trimToolBar(QPrintPreviewDialog *dialog, const TReportSheet &sheet)
{
    QToolBar *bar = dialog->findChild<QToolBar *>();
    if (!bar)
        return;
    QList<QList<QAction *>> groups(1);
    for (QAction *action : bar->actions()) {
        if (action->isSeparator())
            groups.append({action});
        else
            groups.last().append(action);
    }
    for (qsizetype g = 0; g < groups.size(); ++g) {
        bool viewModes = false;
        for (QAction *action : groups.at(g))
            viewModes = viewModes || action->objectName() == u"singleModeAction"_s;
        if (g == 2 || viewModes)
            for (QAction *action : groups.at(g))
                action->setVisible(false);
    }
    auto *exportPdf = new QAction(u"导出PDF"_s, dialog);
    exportPdf->setObjectName(u"exportPdfAction"_s);
    exportPdf->setToolTip(u"导出为PDF文件"_s);
    QObject::connect(exportPdf, &QAction::triggered, dialog, [dialog, &sheet] { ExportPdf(sheet, dialog); });
    bar->addAction(exportPdf);
}

} // namespace

void SetRunner(std::function<void(QPrintPreviewDialog *, const TReportSheet &)> hook)
{
    runner() = std::move(hook);
}

void SetPdfFileChooser(std::function<QString(QWidget *)> hook)
{
    chooser() = std::move(hook);
}

bool ExportPdf(const TReportSheet &sheet, QWidget *owner)
{
    QString path = chooser() ? chooser()(owner)
                             : QFileDialog::getSaveFileName(owner, u"导出PDF"_s, defaultPdfPath(),
                                                            u"PDF文件 (*.pdf)"_s);
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += u".pdf"_s;
    QString error;
    if (!sheet.ExportPdf(path, &error)) {
        TFileOper::WriteLog(u"导出PDF文件失败,ReportPreview->ExportPdf中错误:"_s + error);
        TVeskPublic::ShowError(u"导出PDF文件失败:"_s + error);
        return false;
    }
    return true;
}

void Show(const TReportSheet &sheet, QWidget *owner, const QString &caption)
{
    QPrinter printer(QPrinter::HighResolution);
    // Without any printer the preview still works: printing then writes a PDF file.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(defaultPdfPath());
    }
    printer.setFullPage(true);
    printer.setPageLayout(sheet.PageLayout());
    printer.setDocName(caption);
    QPrintPreviewDialog dialog(&printer, owner);
    dialog.setWindowTitle(caption);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&sheet](QPrinter *device) {
        QString error;
        if (!sheet.Print(device, &error))
            TFileOper::WriteLog(u"绘制报表失败,ReportPreview->Show中错误:"_s + error);
    });
    trimToolBar(&dialog, sheet);
    QDir().mkpath(TSysOper::GetExePath() + u"Temp"_s);
    if (runner())
        runner()(&dialog, sheet);
    else
        ModalForm::Exec(&dialog, owner);
}

} // namespace ReportPreview
