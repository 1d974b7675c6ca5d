/*
 * Loads a report template from JSON (paper, orientation and a list of text, memo, picture and line
 * objects placed in millimetres), then prints it onto any paged paint device with one page per
 * record of the template's dataset. Callers register datasets and variables with AddDataset and
 * SetVariable before printing, because Expand resolves the bracket references in texts against
 * them. Print first runs Prepare, which expands every text of every page, and only then draws with
 * drawPage. drawPage shrinks each text to its box through ReportText::fit, which takes its work
 * from a budget shared by the page. ReportPreview wraps Print in a preview dialog with PDF export;
 * its runner, chooser and fit observer hooks can replace the dialogs and watch each fit.
 */
#include "ReportSheet.h"

#include "ModalForm.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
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
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// Pictures are laid out at the size the screen shows them.
constexpr double PictureDpi = 96.0;
// Converts the device's dots per inch into the dots per millimetre used for all placement.
constexpr double MmPerInch = 25.4;
// Pen width for frames and lines; drawPage scales it to device units for each object.
constexpr double FrameWidthMm = 0.2;
// Font sizes a sheet can print legibly on its paper.
constexpr double MinPointSize = 1.0;
// LoadFromData rejects a template whose font size lies outside this range.
constexpr double MaxPointSize = 200.0;

// Dataset and variable names match case-insensitively and without surrounding blanks, so " orders
// " and "Orders" both become "ORDERS".
QString key(const QString &name)
{
    return name.trimmed().toUpper();
}

// Accepts only an array of exactly four numbers [left, top, width, height]. A negative width or
// height returns false, but *rect has already been written by then.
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
    // The far edges are tested by subtraction. On A4 portrait (210×297), the box [200,0,20,10]
    // fails because 200 > 210 − 20.
    return rect.x() >= 0 && rect.y() >= 0 && rect.width() <= paper.width() && rect.height() <= paper.height()
        && rect.x() <= paper.width() - rect.width() && rect.y() <= paper.height() - rect.height();
}

// Message tail giving the actual byte count and the MaxTemplateBytes limit.
QString tooLarge(qint64 bytes)
{
    return u"有"_s + QString::number(bytes) + u"字节,报表文件不能超过"_s
           + QString::number(TReportSheet::MaxTemplateBytes) + u"字节"_s;
}

// Scales every coordinate alike. At 300 dpi dotsPerMm is about 11.81, so a 10 mm box edge becomes
// about 118 dots.
QRectF toDevice(const QRectF &mm, double dotsPerMm)
{
    return QRectF(mm.x() * dotsPerMm, mm.y() * dotsPerMm, mm.width() * dotsPerMm, mm.height() * dotsPerMm);
}

} // namespace

// ---- pictures ----------------------------------------------------------------------------

bool TReportPicture::LoadFromFile(const QString &path)
{
    // Loads into a temporary, so a failed load leaves the current Picture unchanged.
    QImage image;
    if (!image.load(path))
        return false;
    Picture = image;
    return true;
}

// A stretched picture fills the box. Otherwise it keeps its natural size, at the box's top-left or
// centred on the box, and may overflow; drawPage clips it to the box.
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
    // Chooses how drawPage renders the object; the picture fields are filled only for Picture.
    enum Kind { Text, Memo, Picture, Line } kind = Text;
    // Millimetres on the paper, already checked by onPaper.
    QRectF rect;
    QString text;
    QString family;
    // Used when the template's font has no "size" entry.
    double pointSize = 10.5;
    bool bold = false;
    Qt::Alignment align = Qt::AlignLeft;
    bool frame = false;
    TReportPicture picture;
};

// A4 portrait with no margins, so PageLayout is usable before any template is loaded.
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
    // Read no further than the bound, also where the file's size is not known beforehand.
    const QByteArray data = file.size() > MaxTemplateBytes ? QByteArray() : file.read(MaxTemplateBytes + 1);
    if (file.size() > MaxTemplateBytes || data.size() > MaxTemplateBytes) {
        *error = u"报表文件过大:"_s + path + tooLarge(std::max(file.size(), qint64(data.size())));
        return false;
    }
    if (!LoadFromData(data, error)) {
        *error = path + u":"_s + *error;
        return false;
    }
    return true;
}

// Everything is parsed into locals and the members are replaced only at the end, so a rejected
// template leaves the previously loaded one in place.
bool TReportSheet::LoadFromData(const QByteArray &json, QString *error)
{
    if (json.size() > MaxTemplateBytes) {
        *error = u"报表模板过大:"_s + tooLarge(json.size());
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (!doc.isObject()) {
        *error = u"报表模板格式错误:"_s + parse.errorString();
        return false;
    }
    const QJsonObject root = doc.object();
    const QJsonObject page = root.value(u"page").toObject();
    // The size is matched case-insensitively and defaults to A4; only A4, A5 and B5 are accepted.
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
    // Any value other than exactly "landscape" gives portrait.
    const bool landscape = page.value(u"orientation").toString() == u"landscape"_s;
    // Paper size in millimetres for onPaper, swapped for landscape: A4 landscape is 297×210.
    QSizeF paper = pageSize.size(QPageSize::Millimeter);
    if (landscape)
        paper.transpose();
    QList<std::shared_ptr<Object>> objects;
    QSet<QString> families;
    // A missing or non-array "objects" gives an empty list, and each page then prints blank.
    const QJsonArray list = root.value(u"objects").toArray();
    if (list.size() > MaxObjects) {
        *error = u"报表模板对象过多:有"_s + QString::number(list.size()) + u"个,不能超过"_s
                 + QString::number(MaxObjects) + u"个"_s;
        return false;
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An entry that is not a JSON object yields an empty object, which the type check below
        // rejects.
        const QJsonObject o = list.at(i).toObject();
        auto object = std::make_shared<Object>();
        const QString type = o.value(u"type").toString();
        // One-based position of the object, used in every message about it.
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
        // Beyond the bound a family costs no look-up: the default font draws the object.
        if (!object->family.isEmpty() && !families.contains(object->family)) {
            if (families.size() < MaxFamilies)
                families.insert(object->family);
            else
                object->family.clear();
        }
        // A size, when present, must be a number within [MinPointSize, MaxPointSize]; a string
        // such as "12" is rejected.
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
        // Only horizontal alignment is read, and an unknown value gives left.
        object->align = align == u"center"_s ? Qt::AlignHCenter
                        : align == u"right"_s ? Qt::AlignRight
                                              : Qt::AlignLeft;
        if (object->kind == Object::Picture) {
            object->picture.Name = o.value(u"name").toString();
            object->picture.Rect = object->rect;
            // Pictures stretch to their box unless "stretch" is false; centring matters only when
            // not stretched.
            object->picture.Stretched = o.value(u"stretch").toBool(true);
            object->picture.Center = o.value(u"center").toBool(false);
            object->picture.Frame = object->frame;
        }
        objects.append(object);
    }
    // Commit point: nothing above has touched the members.
    m_layout = QPageLayout(pageSize, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(), QPageLayout::Millimeter);
    // An empty name means no page dataset, and PageCount then gives one page.
    m_dataset = root.value(u"dataset").toString().trimmed();
    m_objects = objects;
    return true;
}

// Keeps only the pointer, which Expand and PageCount dereference later, so the source has to stay
// alive while the sheet prints.
void TReportSheet::AddDataset(const QString &name, const TReportDataSource *source)
{
    m_datasets.insert(key(name), source);
}

void TReportSheet::SetVariable(const QString &name, const QString &value)
{
    m_variables.insert(key(name), value);
}

// Reuses the const lookup; casting away const is sound because this overload is called on a
// non-const sheet.
TReportPicture *TReportSheet::FindPicture(const QString &name)
{
    return const_cast<TReportPicture *>(std::as_const(*this).FindPicture(name));
}

// Returns the first picture object whose name matches case-insensitively, or nullptr when none
// does.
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
    // One page per record, but never fewer than one. A dataset with zero records, no dataset name,
    // or a name that was never registered each give a single page.
    const TReportDataSource *source = m_datasets.value(key(m_dataset));
    return source ? std::max(1, source->RecordCount()) : 1;
}

// "[[" writes a literal '[', "[name]" inserts a variable, and "[dataset.field]" inserts a field; a
// lone ']' passes through. For example, "[[x] [Order.Sum]" becomes "[x] " followed by the Sum of
// the current row. On failure *out is left untouched.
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
        // The reference is trimmed, and the dataset part is trimmed again by key, so "[ Order .
        // Sum ]" resolves.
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
        // A row beyond the source's records adds nothing, so a secondary dataset with no records
        // expands to an empty string.
        if (sourceRow < source->RecordCount())
            result += source->FieldText(sourceRow, field);
    }
    *out = result;
    return true;
}

// ---- fitting a text into its box ----------------------------------------------------------

namespace {

// For the rounding of the metrics, in device units.
constexpr double Slack = 0.5;
// The narrowest printable characters: no line holds more than the box's width in these.
constexpr std::u16string_view NarrowChars = u" !'(),-./1:;I[]fijlrt|";

// Called by drawPage with each Fitted result when set; it is empty by default.
std::function<void(const ReportText::Fitted &)> &fitObserver()
{
    static std::function<void(const ReportText::Fitted &)> hook;
    return hook;
}

// Counts cache misses in drawnFamily; FamilyLookups reads it.
int &familyLookups()
{
    static int count = 0;
    return count;
}

// The most lines the box can hold at that font.
double lineCapacity(const QFontMetricsF &metrics, const QSizeF &box)
{
    // An upper bound, hence the +1. A height of 100 with a line spacing of 20 gives 100.5/20 + 1 ≈
    // 6.03 lines; the 0.01 floor avoids dividing by zero.
    return std::max(box.height() + Slack, 0.0) / std::max(metrics.lineSpacing(), 0.01) + 1;
}

// The most characters the box can hold at that font: its lines full of the narrowest ones.
qsizetype capacity(const QFont &font, const QSizeF &box, bool oneLine, const QPaintDevice *device)
{
    // A width of 200 device units with a narrowest advance of 4 allows 200/4 + 1 = 51 characters
    // per line, multiplied by the line capacity unless the text is one line. The cap at 1e9 keeps
    // the conversion to qsizetype in range.
    const QFontMetricsF metrics(font, device);
    double narrow = metrics.horizontalAdvance(u'i');
    for (const char16_t c : NarrowChars)
        narrow = std::min(narrow, metrics.horizontalAdvance(QChar(c)));
    const double perLine = std::max(box.width(), 0.0) / std::max(narrow, 0.01) + 1;
    return qsizetype(std::min(perLine * (oneLine ? 1 : lineCapacity(metrics, box)), 1e9));
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Line breaks as the painter's text drawing takes them.
QString plain(const QString &text, bool oneLine)
{
    // '\r' always becomes a blank, and on one line every break does too. Otherwise '\n' becomes
    // U+2028 so that QTextLayout breaks there. The length never changes, so indices into the text
    // stay valid.
    QString result = text;
    for (QChar &c : result) {
        if (c == u'\r' || (oneLine && isLineBreak(c)))
            c = u' ';
        else if (c == u'\n')
            c = QChar::LineSeparator;
    }
    return result;
}

// The result of laying the text out at one size.
struct Attempt {
    std::shared_ptr<QTextLayout> layout;   // null: too long to fit, not laid out
    int lines = 0;                         // lines inside the box
    double height = 0;                     // of those lines
    double width = 0;                      // of the widest line laid out
    qsizetype laidOut = 0;                 // characters in the lines laid out
    bool fits = false;
};

// Lays the text out in lines of the box's width, as the painter's text drawing does, and
// stops at the first line that leaves the box: beyond it nothing shows.
Attempt layOut(const QString &text, const QFont &font, const QSizeF &box, Qt::Alignment align, bool oneLine,
               const QPaintDevice *device)
{
    // Leading is added above each line. The attempt fails at the first line that passes the box's
    // bottom or is wider than the box, as an unwrapped line or an unbreakable run can be. That
    // line is not counted in lines, but its characters are counted in laidOut.
    Attempt a;
    a.layout = std::make_shared<QTextLayout>(text, font, device);
    QTextOption option(align & Qt::AlignHorizontal_Mask);
    option.setWrapMode(oneLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    a.layout->setTextOption(option);
    const double leading = QFontMetricsF(font, device).leading();
    double y = 0;
    a.fits = true;
    a.layout->beginLayout();
    for (QTextLine line = a.layout->createLine(); line.isValid(); line = a.layout->createLine()) {
        line.setLineWidth(box.width());
        a.laidOut = line.textStart() + line.textLength();
        y += leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
        a.width = std::max(a.width, line.naturalTextWidth());
        if (y > box.height() + Slack || line.naturalTextWidth() > box.width() + Slack) {
            a.fits = false;
            break;
        }
        ++a.lines;
        a.height = y;
    }
    a.layout->endLayout();
    return a;
}

} // namespace

// Returns a prefix of at most limit UTF-16 units made of whole grapheme clusters. Each cluster is
// cut to its first MaxClusterMarks + 1 code points, with a surrogate pair counting as one code
// point. An empty text, or a limit of zero or less, gives an empty result.
QString ReportText::boundClusters(const QString &text, qsizetype limit)
{
    if (text.isEmpty())
        return text;
    QString result;
    result.reserve(std::min(text.size(), std::max<qsizetype>(limit, 0)));
    // The clusters are found in a window of the text that grows while one cluster fills it,
    // so that a text is read no further than its clusters that are kept.
    qsizetype pos = 0;
    // Room for limit units plus a cut cluster's extra units, so that normally a single window
    // suffices.
    qsizetype window = std::max<qsizetype>(limit, 0) + 2 * MaxClusterMarks + 3;
    while (pos < text.size() && result.size() < limit) {
        const qsizetype length = std::min(window, text.size() - pos);
        const bool toEnd = pos + length == text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + pos, length);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end > 0 && result.size() < limit;
             end = finder.toNextBoundary()) {
            // A boundary at the window's end may fall inside a cluster that continues, unless the
            // window reaches the end of the text; the scan restarts from the last complete
            // cluster.
            if (end == length && !toEnd)
                break;      // the cluster may go on beyond the window
            const QStringView cluster = QStringView(text).mid(pos + start, end - start);
            qsizetype kept = 0;
            for (int n = 0; kept < cluster.size() && n <= MaxClusterMarks; ++n)
                kept += cluster.at(kept).isHighSurrogate() && kept + 1 < cluster.size()
                                && cluster.at(kept + 1).isLowSurrogate() ? 2 : 1;
            result += cluster.left(kept);
            start = end;
        }
        // No complete cluster fitted in the window, as with a long run of combining marks, so the
        // window doubles and the same position is read again.
        if (start == 0)
            window *= 2;
        pos += start;
    }
    // The last cluster can overshoot the limit, so the result is cut back to it, one unit further
    // when the cut would split a surrogate pair.
    if (result.size() > limit) {
        qsizetype keep = std::max<qsizetype>(limit, 0);
        if (keep > 0 && result.at(keep - 1).isHighSurrogate())
            --keep;
        result.truncate(keep);
    }
    return result;
}

// Chooses the largest point size, from the template's size down in steps of PointStep, at which
// the text fits the box. A plain text first tries a single line and otherwise wraps, with the size
// found by halving the range. The layouts and characters used are charged to the page budget, or
// to a local budget when page is null.
ReportText::Fitted ReportText::fit(const QString &text, const QFont &templateFont, const QRectF &box,
                                   Qt::Alignment align, bool memo, const QPaintDevice *device, PageBudget *page)
{
    Fitted f;
    PageBudget own;
    PageBudget &budget = page ? *page : own;
    // The sizes tried: the template's, one step smaller, ... down to the smallest (the
    // template's own when that is smaller still).
    const double size = templateFont.pointSizeF();
    // When the size exceeds MinFitPointSize by three PointSteps, steps is 3. The 1e-9 keeps a
    // quotient such as 2.9999999 from rounding down to 2.
    const int steps = size > MinFitPointSize ? int((size - MinFitPointSize) / PointStep + 1e-9) : 0;
    const auto at = [&](int k) {
        QFont font = templateFont;
        font.setPointSizeF(size - k * PointStep);
        return font;
    };
    // Never keeps more than the page has left, or more than could show at the smallest size.
    f.shown = boundClusters(text, std::min(std::max<qsizetype>(budget.chars, 0),
                                           capacity(at(steps), box.size(), false, device)));
    qsizetype keep = f.shown.size();
    if (memo) {
        // A memo's line breaks each begin a line.
        qsizetype breaks = qsizetype(lineCapacity(QFontMetricsF(at(steps), device), box.size()));
        for (qsizetype i = 0; i < keep; ++i)
            if (isLineBreak(f.shown.at(i)) && --breaks < 0)
                keep = i;
    }
    f.shown.truncate(keep);
    // The kept characters are charged to the page even if not all of them end up shown.
    budget.chars -= f.shown.size();

    // Every layout is paid from the page's budget; the search goes on while some is left.
    const auto layOutAt = [&](int k, bool oneLine) {
        ++f.layouts;
        Attempt a = layOut(plain(f.shown, oneLine), at(k), box.size(), align, oneLine, device);
        f.laidOut += a.laidOut;
        budget.layoutChars -= a.laidOut;
        return a;
    };
    // Once the allowance runs out it stays spent for the rest of this call, and f.budgetSpent
    // reports it.
    const auto affordable = [&] {
        f.budgetSpent = f.budgetSpent || budget.layoutChars <= 0;
        return !f.budgetSpent;
    };
    const auto result = [&](const Attempt &a, int k) {
        f.font = at(k);
        f.fits = a.fits;
        f.layout = a.layout;
        f.lines = a.lines;
        // A plain text that fits is centred vertically; a memo, or a text that does not fit,
        // starts at the top.
        const double top = memo || !a.fits ? box.top() : box.top() + (box.height() - a.height) / 2;
        f.origin = QPointF(box.left(), top);
        return f;
    };

    if (!memo) {
        // One line: its width grows with the size, so the first layout tells the size that
        // fills the box and one or two more confirm it.
        const int lineSteps = std::min(steps, int(size * (1 - ShrinkOnOneLine) / PointStep + 1e-9));
        if (f.shown.size() <= capacity(at(lineSteps), box.size(), true, device)) {
            const Attempt first = layOutAt(0, true);
            if (first.fits)
                return result(first, 0);
            const int k = first.width > 0
                ? std::max(1, int(std::ceil((size - size * box.width() / first.width) / PointStep - 1e-9)))
                : lineSteps + 1;
            if (k <= lineSteps && affordable()) {
                const Attempt guess = layOutAt(k, true);
                // Checks the neighbouring step: one size larger when the guess fits, one smaller
                // when it does not. The larger of the fitting sizes wins.
                const int next = guess.fits ? k - 1 : k + 1;
                if (next >= 1 && next <= lineSteps && affordable()) {
                    const Attempt other = layOutAt(next, true);
                    if (other.fits)
                        return result(other, next);
                }
                if (guess.fits)
                    return result(guess, k);
            }
        }
    }

    // Wrapped: a size that fits means every smaller one fits too, so halving the range of
    // sizes finds the largest. A size at which the text is longer than the box could hold
    // is not laid out.
    const auto wrapped = [&](int k) {
        // Too many characters for that size means it cannot fit, so an empty Attempt with no
        // layout stands for the failure.
        return f.shown.size() > capacity(at(k), box.size(), false, device) ? Attempt{} : layOutAt(k, false);
    };
    // Throughout the search, lo is a step that fails and hi is a step that fits.
    int lo = 0;             // does not fit
    int hi = steps + 1;     // fits; steps + 1: none found yet
    Attempt fitting;
    Attempt smallest;       // at the smallest size; not laid out yet while it has no layout
    // A memo is always laid out once at its template size, even with the allowance spent.
    if (memo || affordable()) {
        Attempt first = wrapped(0);
        if (first.fits)
            return result(first, 0);
        // With a single size this failed layout is also the smallest one, kept for the fallback.
        if (steps == 0)
            smallest = std::move(first);
    }
    // With steps 8 the search starts at lo 0 and hi 9 and tries 4, then 2 or 6, and so on, about
    // four layouts in all.
    while (hi - lo > 1 && affordable()) {
        const int mid = (lo + hi) / 2;
        Attempt a = wrapped(mid);
        if (a.fits) {
            hi = mid;
            fitting = std::move(a);
        } else {
            lo = mid;
            // The failed smallest-size layout is kept so the fallback need not lay it out again.
            if (mid == steps)
                smallest = std::move(a);
        }
    }
    // fitting always holds the layout for hi, since both are set together.
    if (hi <= steps)
        return result(fitting, hi);
    // Nothing fits, or nothing was found to fit within the budget: at the smallest size the
    // lines that fit show.
    if (!smallest.layout)
        smallest = layOutAt(steps, false);
    return result(smallest, steps);
}

void ReportText::draw(QPainter &painter, const Fitted &fitted)
{
    // Only the lines inside the box are drawn, and a null layout draws nothing.
    for (int i = 0; fitted.layout && i < fitted.lines; ++i)
        fitted.layout->lineAt(i).draw(&painter, fitted.origin);
}

// Returns the family to pass to QFont: an empty family stays empty, and drawPage then uses the
// default font. An installed family keeps its name; for any other the resolved family from
// QFontInfo is used, cached separately for regular and bold.
QString ReportText::drawnFamily(const QString &family, bool bold)
{
    if (family.isEmpty())
        return family;
    // A family that is not installed costs the font database a search for its fallbacks at
    // every size it is asked for; its stand-in is asked for instead. Distinct families of
    // templates are few; the cache starts again should they not be.
    constexpr qsizetype MaxCachedFamilies = 4096;
    static QHash<QString, QString> cache[2];
    QHash<QString, QString> &known = cache[bold ? 1 : 0];
    const auto it = known.constFind(family);
    if (it != known.constEnd())
        return it.value();
    ++familyLookups();
    QString drawn = family;
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        QFont font(family);
        font.setBold(bold);
        drawn = QFontInfo(font).family();
    }
    // When the cache is full it is emptied rather than grown.
    if (known.size() >= MaxCachedFamilies)
        known.clear();
    known.insert(family, drawn);
    return drawn;
}

// Number of cache misses in drawnFamily so far.
int ReportText::FamilyLookups()
{
    return familyLookups();
}

// An empty function turns the observer off.
void ReportText::SetFitObserver(std::function<void(const Fitted &fitted)> observer)
{
    fitObserver() = std::move(observer);
}

// One budget serves all objects of a page, in template order, so earlier objects are fitted first
// and later ones may get less work. A failed expansion stops the page with *error set.
bool TReportSheet::drawPage(QPainter &painter, double dotsPerMm, int row, QString *error) const
{
    ReportText::PageBudget budget;
    for (const auto &object : m_objects) {
        const QRectF box = toDevice(object->rect, dotsPerMm);
        painter.setPen(QPen(Qt::black, FrameWidthMm * dotsPerMm));
        switch (object->kind) {
        case Object::Line:
            // Draws the box's diagonal, so a box with zero height draws a horizontal line. The
            // continue skips the frame.
            painter.drawLine(box.topLeft(), box.bottomRight());
            continue;
        case Object::Picture: {
            const TReportPicture &p = object->picture;
            if (!p.Picture.isNull()) {
                // At 300 dpi, dotsPerMm is 11.81 and dotsPerPixel is 11.81 × 25.4 / 96 = 3.125, so
                // a 96-pixel-wide picture spans 300 dots, that is 25.4 mm.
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
            const QString family = ReportText::drawnFamily(object->family, object->bold);
            QFont font = family.isEmpty() ? QFont() : QFont(family);
            font.setPointSizeF(object->pointSize);
            font.setBold(object->bold);
            // The text is inset 0.8 mm left and right, and a memo is also inset 0.8 mm from the
            // top.
            const double pad = 0.8 * dotsPerMm;
            const double padTop = object->kind == Object::Memo ? pad : 0.0;
            const QRectF inner = box.adjusted(pad, padTop, -pad, 0);
            const ReportText::Fitted fitted = ReportText::fit(text, font, inner, object->align,
                                                              object->kind == Object::Memo, painter.device(), &budget);
            if (fitObserver())
                fitObserver()(fitted);
            ReportText::draw(painter, fitted);
            break;
        }
        }
        if (object->frame)
            painter.drawRect(box);
    }
    return true;
}

// Fails when the template names a dataset that was never added, then expands every text of every
// page, pages × objects expansions in all, keeping only the error.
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
    // Millimetres are converted with the device's horizontal logical dpi, and the same value is
    // used vertically.
    const double dotsPerMm = device->logicalDpiX() / MmPerInch;
    for (int row = 0; row < pages; ++row) {
        // The device begins with one page, so a new page is requested only between records.
        if (row > 0)
            device->newPage();
        if (!drawPage(painter, dotsPerMm, row, error))
            return false;
    }
    return painter.end();
}

// Writes at 300 dpi with the sheet's layout. A PDF file that is missing or empty after printing
// counts as a failure.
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

// When set, this hook receives the prepared dialog instead of it being run modally.
std::function<void(QPrintPreviewDialog *, const TReportSheet &)> &runner()
{
    static std::function<void(QPrintPreviewDialog *, const TReportSheet &)> hook;
    return hook;
}

// When set, this hook supplies the export path instead of the save-file dialog.
std::function<QString(QWidget *)> &chooser()
{
    static std::function<QString(QWidget *)> hook;
    return hook;
}

// Show creates the Temp directory before the dialog runs.
QString defaultPdfPath()
{
    return TSysOper::GetExePath() + u"Temp/Sheet.pdf"_s;
}

// The preview's tool bar keeps zoom, navigation, page set-up and print, and gains the PDF
// export. Its groups, split by separators, are: fit, zoom, orientation, navigation, view
// mode, page set-up + print. Orientation and view mode go.
void trimToolBar(QPrintPreviewDialog *dialog, const TReportSheet &sheet)
{
    // Relies on the order of the dialog's tool bar: actions before the first separator form group
    // 0, and each separator starts a new group. Group 2 and the group holding "singleModeAction"
    // are hidden. The export action keeps a reference to the sheet, so the sheet must outlive the
    // dialog.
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
    // An empty path means the choice was cancelled; a path without a suffix gains ".pdf".
    QString path = chooser() ? chooser()(owner)
                             : QFileDialog::getSaveFileName(owner, u"导出PDF"_s, defaultPdfPath(),
                                                            u"PDF文件 (*.pdf)"_s);
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += u".pdf"_s;
    QString error;
    // A failed export is both logged and shown to the user.
    if (!sheet.ExportPdf(path, &error)) {
        TFileOper::WriteLog(u"导出PDF文件失败,ReportPreview->ExportPdf中错误:"_s + error);
        TVeskPublic::ShowError(u"导出PDF文件失败:"_s + error);
        return false;
    }
    return true;
}

void Show(const TReportSheet &sheet, QWidget *owner, const QString &caption)
{
    // Full-page printing with the sheet's layout, so template millimetres map onto the paper
    // without printer margins.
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
    // Each repaint of the preview prints the whole sheet again; a failure is only logged and
    // leaves the preview as far as it was drawn.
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
