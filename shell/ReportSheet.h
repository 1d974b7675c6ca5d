// TReportSheet: the station's printed sheets, drawn from a template file of our own with
// QPainter onto a printer or a PDF file. ReportPreview shows a sheet in the print preview.
//
// A template is a UTF-8 JSON file in Report/ of the program folder. It only lays out boxes;
// nothing in it is ever run. Coordinates and sizes are millimetres from the page's top-left
// corner; font sizes are points.
//
//   {
//     "page":    {"size": "A4", "orientation": "portrait"},        // or "landscape"
//     "dataset": "OUT_LDB",           // its rows make the pages, one page a row (optional)
//     "objects": [
//       {"type": "text", "rect": [20, 20, 170, 10], "text": "[CompanyName]",
//        "font": {"size": 16, "bold": true}, "align": "center", "frame": false},
//       {"type": "memo", "rect": [...], "text": "住址:[OUT_LDB.F_Address]"},      // wraps
//       {"type": "picture", "name": "LPicture", "rect": [...], "stretch": true,
//        "center": false, "frame": true},
//       {"type": "line", "rect": [x, y, w, h]}      // from (x, y) to (x + w, y + h)
//     ]
//   }
//
// In "text" and "memo", [Name] is a variable and [DATASET.Field] a field of the current row
// of that dataset (field names without regard to case); "[[" writes a "[". A value is put in
// as it is, once: brackets or quotes inside a value are never read as references. A
// reference to something the sheet does not have is an error of the template, found when
// the sheet is drawn.
//
// A template is outside input: a file beyond MaxTemplateBytes is refused before it is read, one
// of more than MaxObjects objects when it is read, and drawing a text costs a bounded number
// of layouts whatever its length, a page a bounded number of laid-out characters whatever its
// objects, a character cluster a bounded number of characters and a font family one look-up
// in the font database, of which a template names at most MaxFamilies (ReportText below).
//
// Use (GUI thread):
//   TReportSheet sheet;
//   if (!sheet.LoadFromFile(path, &error)) ...
//   sheet.AddDataset(u"OUT_LDB"_s, &query);           // not owned; must outlive the drawing
//   sheet.SetVariable(u"CompanyName"_s, name);
//   if (TReportPicture *p = sheet.FindPicture(u"LPicture"_s)) p->LoadFromFile(file);
//   ReportPreview::Show(sheet, owner);                // or sheet.ExportPdf(file, &error)
#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPainter;
class QPaintDevice;
class QTextLayout;
class QPrintPreviewDialog;
class QPrinter;
class QWidget;

// What a sheet reads its fields from (a report query of TReport_DM).
class TReportDataSource
{
public:
    virtual ~TReportDataSource() = default;
    virtual int RecordCount() const = 0;
    // Whether the source has that field (name without regard to case).
    virtual bool HasField(const QString &name) const = 0;
    // The field of row `row` as text ("" for a NULL or an unknown row).
    virtual QString FieldText(int row, const QString &name) const = 0;
};

// A picture object of a template; the caller puts the picture in before drawing.
class TReportPicture
{
public:
    QString Name;
    QRectF Rect;            // millimetres
    bool Stretched = true;  // fill the box (aspect not kept); else natural size
    bool Center = false;    // natural size centred in the box; else at its top-left corner
    bool Frame = false;
    QImage Picture;

    // Reads the picture from the file (its content is kept, the file may go afterwards).
    bool LoadFromFile(const QString &path);

    // Where a picture of that natural size is drawn inside `box` (same units).
    static QRectF Target(const QRectF &box, const QSizeF &natural, bool stretched, bool center);
};

class TReportSheet
{
public:
    TReportSheet();
    ~TReportSheet();
    TReportSheet(const TReportSheet &) = delete;
    TReportSheet &operator=(const TReportSheet &) = delete;

    // The largest template accepted. A sheet's template is a few kilobytes of boxes (its
    // pictures are put in when it is printed); a file far beyond that is not a sheet.
    static constexpr qint64 MaxTemplateBytes = 1024 * 1024;
    // The most objects a template may lay out (a sheet has a few dozen): each costs its
    // layouts on every page.
    static constexpr int MaxObjects = 1000;
    // The most font families a template's texts may name (a sheet names one or two): each
    // costs a look-up in the font database. Objects that name further ones are drawn in the
    // default font.
    static constexpr int MaxFamilies = 16;

    // Reads a template; false with the reason when the file is missing, too large, holds too
    // many objects or is not a template.
    bool LoadFromFile(const QString &path, QString *error);
    bool LoadFromData(const QByteArray &json, QString *error);

    void AddDataset(const QString &name, const TReportDataSource *source);
    void SetVariable(const QString &name, const QString &value);
    // The picture object of that name (nullptr when the template has none).
    TReportPicture *FindPicture(const QString &name);
    const TReportPicture *FindPicture(const QString &name) const;

    QPageLayout PageLayout() const;
    // Number of pages: one a row of the template's dataset, at least one.
    int PageCount() const;

    // Checks every reference of every page; false with the first unknown one.
    bool Prepare(QString *error) const;
    // Draws every page onto the device, as laid out by the device (QPdfWriter: set it to
    // PageLayout(); QPrinter: full page). False with the reason (an unknown reference, a
    // device that cannot be painted on); nothing is drawn then.
    bool Print(QPagedPaintDevice *device, QString *error) const;
    bool ExportPdf(const QString &path, QString *error) const;

    // The text of a template text with its references put in, for one row of the page's
    // dataset. False with the reason on an unknown reference.
    bool Expand(const QString &text, int row, QString *out, QString *error) const;

private:
    struct Object;
    bool drawPage(class QPainter &painter, double dotsPerMm, int row, QString *error) const;

    QPageLayout m_layout;
    QString m_dataset;
    QList<std::shared_ptr<Object>> m_objects;
    QHash<QString, const TReportDataSource *> m_datasets;   // key: upper-case name
    QHash<QString, QString> m_variables;                     // key: upper-case name
};

// How a text of a sheet goes into its box: the template's font on one line when it fits;
// else one line in a font shrunk down to ShrinkOnOneLine of it; else wrapped (between words,
// or anywhere within a long word or number) in the largest font, in steps of PointStep down
// to MinFitPointSize, whose lines fit the box; at the smallest size the lines that fit show.
// Text beyond what the box could hold at the smallest size is cut before it is laid out, and
// so is text beyond MaxPageChars on one page. The size is found by halving the range of
// sizes: whatever the text's length, at most 3 layouts on one line and 11 wrapped (for the
// 785 sizes from 200 pt down to 4 pt), within MaxLayouts.
//
// A page's texts share one budget, PageLayoutChars characters laid out while their sizes
// are sought, in the order of the template (the person sheets lay out a few thousand). Once
// it is spent, a text that follows is laid out in the template's font (unless it is longer
// than the box could hold in it) and, when it does not fit there, once more at the smallest
// size, where the lines that fit show; a text whose search it ends midway takes the largest
// size found to fit so far, else the smallest. A page thus lays out at most PageLayoutChars
// and twice its MaxPageChars characters, and a text no more than MaxLayouts times.
//
// A character cluster (a base character with the marks on it, or any sequence that Unicode
// keeps in one cluster) keeps its first character and the MaxClusterMarks after it, as many
// marks as Unicode's stream-safe text format lets one character carry; the rest of the
// cluster is dropped before the text is laid out.
namespace ReportText {

constexpr double ShrinkOnOneLine = 0.7;
constexpr double MinFitPointSize = 4.0;
constexpr double PointStep = 0.25;
// More than a page of the smallest print holds.
constexpr qsizetype MaxPageChars = 100000;
constexpr int MaxLayouts = 16;
// Some fifty times what a person sheet with its longest values lays out.
constexpr qsizetype PageLayoutChars = 2 * MaxPageChars;
// Characters (code points) that one character cluster keeps after its first.
constexpr int MaxClusterMarks = 30;

// What one page may still spend on its texts, drawn in the order of the template.
struct PageBudget {
    qsizetype chars = MaxPageChars;                 // characters still shown
    qsizetype layoutChars = PageLayoutChars;        // characters still laid out to find sizes
};

struct Fitted {
    QFont font;                     // the size the text is drawn in
    QString shown;                  // the text as laid out: clusters bounded, cut where the box ends
    bool fits = false;              // every line inside the box
    int layouts = 0;                // how often the text was laid out to find the size
    qsizetype laidOut = 0;          // characters those layouts laid out, in all
    bool budgetSpent = false;       // the page's budget ended or skipped the search
    std::shared_ptr<QTextLayout> layout;
    int lines = 0;                  // lines of the layout that lie inside the box
    QPointF origin;                 // where the layout is drawn
};

// `box` in the device's units; `page`: what is left of the page's budget, which the text
// uses up (nullptr: a page of its own).
Fitted fit(const QString &text, const QFont &font, const QRectF &box, Qt::Alignment align, bool memo,
           const QPaintDevice *device, PageBudget *page = nullptr);
// Draws the lines inside the box.
void draw(QPainter &painter, const Fitted &fitted);

// The text with each character cluster cut to its first character and the MaxClusterMarks
// after it, and no more than `limit` UTF-16 units in all (never half a surrogate pair).
QString boundClusters(const QString &text, qsizetype limit);

// The font family a template's family is drawn in: the family itself when it is installed,
// else the one the font database puts in its place (characters that one lacks come from its
// own fallbacks). Each family is looked up once a process; "" stays "" (the default font).
// A template names no more than TReportSheet::MaxFamilies families.
QString drawnFamily(const QString &family, bool bold);
// Test seam: how many families have been looked up in the font database so far.
int FamilyLookups();

// Test seam: sees every text a sheet fits while it is drawn ({} for none).
void SetFitObserver(std::function<void(const Fitted &fitted)> observer);

} // namespace ReportText

namespace ReportPreview {

// Shows the sheet in the print preview, modal to the owner's window, until the operator
// closes it. The tool bar offers print, PDF export, zoom, page set-up and page navigation.
// Without a printer the sheet still previews, and printing writes a PDF file.
void Show(const TReportSheet &sheet, QWidget *owner, const QString &caption);

// The export button's action: asks for a file (chooser below) and writes the PDF; a failure
// is logged and shown. True when a file was written.
bool ExportPdf(const TReportSheet &sheet, QWidget *owner);

// Test seams ({} restores the default):
//  - the dialog, built and ready, is handed to `runner` instead of being executed;
//  - `chooser` gives the PDF file name instead of the save dialog ("" = cancelled).
void SetRunner(std::function<void(QPrintPreviewDialog *dialog, const TReportSheet &sheet)> runner);
void SetPdfFileChooser(std::function<QString(QWidget *owner)> chooser);

} // namespace ReportPreview
