// The sheet layer on its own: how template texts are filled (values put in once, unknown
// references refused), broken and oversized templates, how a text is fitted into its box
// (in few layouts, cut where the box ends, a page's layouts within one budget, a character
// cluster's marks bounded, a font family looked up once), where pictures go, the shipped and
// the crafted templates, and the preview: its tool bar, its pages, and printing to a PDF file
// on a machine without a printer.
#include "DM_Report.h"
#include "ReportSheet.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Rows in memory, one field list for all.
class Rows : public TReportDataSource
{
public:
    Rows(QStringList fields, QList<QStringList> rows) : m_fields(std::move(fields)), m_rows(std::move(rows)) {}
    int RecordCount() const override { return int(m_rows.size()); }
    bool HasField(const QString &name) const override { return column(name) >= 0; }
    QString FieldText(int row, const QString &name) const override { return m_rows.at(row).at(column(name)); }

private:
    int column(const QString &name) const
    {
        for (qsizetype i = 0; i < m_fields.size(); ++i)
            if (m_fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }
    QStringList m_fields;
    QList<QStringList> m_rows;
};

constexpr double DotsPerMm = 300 / 25.4;

// A page of a 300 dpi PDF, as the sheet's export draws on.
struct PdfPage {
    QBuffer buffer;
    QPdfWriter writer{&buffer};
    PdfPage()
    {
        buffer.open(QIODevice::WriteOnly);
        writer.setResolution(300);
    }
};

QRectF toDots(const QRectF &mm)
{
    return QRectF(mm.topLeft() * DotsPerMm, mm.size() * DotsPerMm);
}

QString craftedFolder()
{
    return OrvoTest::sourceDir() + u"/tests/shell/fixtures/sheettemplate/"_s;
}

// A template of the page's dataset OUT_LDB and `count` memos made by `memo(i)`.
QByteArray templateOf(int count, const std::function<QJsonObject(int)> &memo)
{
    QJsonArray objects;
    for (int i = 0; i < count; ++i) {
        QJsonObject o = memo(i);
        o.insert(u"type"_s, u"memo"_s);
        objects.append(o);
    }
    return QJsonDocument(QJsonObject{{u"dataset"_s, u"OUT_LDB"_s}, {u"objects"_s, objects}}).toJson();
}

// Prints a template of OUT_LDB `times` times (once for each person of `names`) into a PDF,
// once or `prints` times, handing every text's fit to *fitted; false with *error when a print
// failed. The font family look-ups of the prints go to *lookups.
bool printFits(const QByteArray &json, const QStringList &names, QList<ReportText::Fitted> *fitted,
               QString *error, int *lookups = nullptr, int prints = 1)
{
    QList<QStringList> rowsOf;
    for (const QString &name : names)
        rowsOf.append({name});
    Rows rows({u"F_Name"_s}, rowsOf);
    TReportSheet sheet;
    if (!sheet.LoadFromData(json, error))
        return false;
    sheet.AddDataset(u"OUT_LDB"_s, &rows);
    ReportText::SetFitObserver([fitted](const ReportText::Fitted &f) { *fitted << f; });
    QTemporaryDir dir;
    const int before = ReportText::FamilyLookups();
    bool ok = true;
    for (int i = 0; ok && i < prints; ++i)
        ok = sheet.ExportPdf(dir.filePath(u"print%1.pdf"_s.arg(i)), error);
    ReportText::SetFitObserver({});
    if (lookups)
        *lookups = ReportText::FamilyLookups() - before;
    return ok;
}

QString acutes(int count)
{
    return QString(count, QChar(0x0301));
}

const QByteArray TwoLines = R"({"dataset": "OUT_LDB", "objects": [
    {"type": "text", "rect": [20, 20, 170, 10], "text": "[CompanyName]"},
    {"type": "memo", "rect": [20, 30, 170, 20], "text": "姓名:[OUT_LDB.F_Name] 住址:[OUT_LDB.F_Address]"},
    {"type": "picture", "name": "LPicture", "rect": [150, 60, 30, 40]}]})";

} // namespace

class TstReportSheet : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        ReportPreview::SetRunner({});
        ReportPreview::SetPdfFileChooser({});
        ReportText::SetFitObserver({});
    }

    void textsAreFilled_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("ok");
        QTest::newRow("variable") << u"单位:[CompanyName]"_s << u"单位:O'Brien [OUT_LDB.F_Name]"_s << true;
        QTest::newRow("field, any case") << u"[out_ldb.f_name]/[OUT_LDB.F_Address]"_s << u"张伟/[WorkerName]"_s << true;
        QTest::newRow("doubled bracket is a bracket") << u"[[CompanyName]"_s << u"[CompanyName]"_s << true;
        QTest::newRow("unknown variable") << u"[Nobody]"_s << QString() << false;
        QTest::newRow("unknown field") << u"[OUT_LDB.F_Nothing]"_s << QString() << false;
        QTest::newRow("unknown dataset") << u"[OUT_FDB.F_Name]"_s << QString() << false;
        QTest::newRow("unclosed reference") << u"[OUT_LDB.F_Name"_s << QString() << false;
    }
    void textsAreFilled()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, ok);
        // Values that look like references are put in as they are.
        Rows rows({u"F_Name"_s, u"F_Address"_s}, {{u"张伟"_s, u"[WorkerName]"_s}});
        TReportSheet sheet;
        sheet.AddDataset(u"OUT_LDB"_s, &rows);
        sheet.SetVariable(u"CompanyName"_s, u"O'Brien [OUT_LDB.F_Name]"_s);
        sheet.SetVariable(u"WorkerName"_s, u"操作员"_s);
        QString out;
        QString error;
        QCOMPARE(sheet.Expand(text, 0, &out, &error), ok);
        if (ok)
            QCOMPARE(out, expected);
        else
            QVERIFY(!error.isEmpty());
    }

    void brokenTemplatesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");
        const auto text = [](const char *rect, const char *font) -> QByteArray {
            return QByteArray(R"({"objects": [{"type": "text", "text": "x", "rect": )") + rect
                   + R"(, "font": {"size": )" + font + "}}]}";
        };
        QTest::newRow("not JSON") << QByteArray("<?xml version=\"1.0\"?><TfrxReport/>") << u"报表模板格式错误"_s;
        QTest::newRow("unknown object") << QByteArray(R"({"objects": [{"type": "script", "rect": [0, 0, 1, 1]}]})")
                                        << u"第1个对象类型未知:script"_s;
        QTest::newRow("rect of three") << QByteArray(R"({"objects": [{"type": "text", "rect": [0, 0, 1]}]})")
                                       << u"第1个对象的位置应为[左,上,宽,高]毫米"_s;
        QTest::newRow("unknown paper") << QByteArray(R"({"page": {"size": "Letter"}, "objects": []})")
                                       << u"报表模板纸张不支持:LETTER"_s;
        // Sizes that drew a blank page without a word.
        const QString offPaper = u"第1个对象超出纸张:A4纸为210×297毫米"_s;
        const QString badFont = u"第1个对象的字号应在1到200磅之间"_s;
        QTest::newRow("font of 1e308") << text("[20, 20, 100, 10]", "1e308") << badFont;
        QTest::newRow("font below zero") << text("[20, 20, 100, 10]", "-12") << badFont;
        QTest::newRow("font of zero") << text("[20, 20, 100, 10]", "0") << badFont;
        QTest::newRow("font as text") << text("[20, 20, 100, 10]", "\"12\"") << badFont;
        QTest::newRow("box of 1e308") << text("[20, 20, 1e308, 1e308]", "12") << offPaper;
        QTest::newRow("box at -1e308") << text("[-1e308, -1e308, 10, 10]", "12") << offPaper;
        QTest::newRow("box at 1e308") << text("[1e308, 20, 10, 10]", "12") << offPaper;
        QTest::newRow("box past the edge") << text("[200, 20, 20, 10]", "12") << offPaper;
        QTest::newRow("landscape box on portrait paper") << text("[20, 20, 280, 10]", "12") << offPaper;
        QByteArray many = R"({"objects": [)";
        for (int i = 0; i <= TReportSheet::MaxObjects; ++i)
            many += QByteArray(i ? "," : "") + R"({"type": "line", "rect": [0, 0, 1, 1]})";
        QTest::newRow("1,001 objects") << many + "]}" << u"报表模板对象过多:有1001个,不能超过1000个"_s;
    }
    void brokenTemplatesAreRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        TReportSheet sheet;
        QString error;
        QVERIFY(!sheet.LoadFromData(json, &error));
        QVERIFY2(error.startsWith(reason), qPrintable(error));
    }

    // A file beyond the bound is refused with its size before it is read; JSON that size in
    // memory too.
    void oversizedTemplatesAreRefused_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::newRow("at the bound") << TReportSheet::MaxTemplateBytes << true;
        QTest::newRow("a byte beyond") << TReportSheet::MaxTemplateBytes + 1 << false;
        QTest::newRow("20 MB") << qint64(20) * 1024 * 1024 << false;
    }
    void oversizedTemplatesAreRefused()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, ok);
        const QByteArray head = "{\"objects\": [{\"type\": \"text\", \"rect\": [20, 20, 170, 10], \"text\": \"x\"}], \"note\": \"";
        const QByteArray json = head + QByteArray(bytes - head.size() - 2, 'x') + "\"}";
        QCOMPARE(json.size(), bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"LPersonInfo.json"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(json) == bytes);
        file.close();
        TReportSheet sheet;
        QString error;
        QCOMPARE(sheet.LoadFromFile(path, &error), ok);
        QCOMPARE(sheet.LoadFromData(json, &error), ok);
        if (!ok) {
            QVERIFY(sheet.LoadFromData(TwoLines, &error));
            QVERIFY(!sheet.LoadFromFile(path, &error));
            QCOMPARE(error, u"报表文件过大:"_s + path + u"有"_s + QString::number(bytes)
                                + u"字节,报表文件不能超过1048576字节"_s);
            // The sheet loaded before stays as it was.
            QVERIFY(sheet.FindPicture(u"LPicture"_s));
        }
    }

    // Whatever the text, its size is found in a bounded number of layouts; a text longer
    // than the box can hold at the smallest size is cut to what it can hold; and the size
    // found is the largest in steps that fits.
    void textsFitInFewLayouts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("pointSize");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("memo");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<bool>("cut");
        const QString zi(1, QChar(0x5B57));
        const QRectF page(10, 10, 190, 277);
        QTest::newRow("2,000 x 字 at 200 pt") << zi.repeated(2000) << 200.0 << page << true << true << false;
        QTest::newRow("200,000 x 字 at 200 pt") << zi.repeated(200000) << 200.0 << page << true << false << true;
        QTest::newRow("200,000 x i at the smallest size") << u"i"_s.repeated(200000) << 4.0 << page << true << false << true;
        QTest::newRow("2,000 digits in one line at 200 pt")
            << u"1234567890"_s.repeated(200) << 200.0 << QRectF(20, 20, 60, 10) << false << false << true;
        QTest::newRow("20,000 line breaks") << u"\n"_s.repeated(20000) << 12.0 << QRectF(20, 20, 170, 100) << true << false << true;
        QTest::newRow("a name at once") << u"张伟"_s << 10.5 << QRectF(45, 50, 50, 10) << false << true << false;
        QTest::newRow("a card type shrunk on its line")
            << u"中华人民共和国居民身份证"_s << 10.5 << QRectF(45, 70, 38, 10) << false << true << false;
        QTest::newRow("an address wrapped")
            << zi.repeated(200) << 10.5 << QRectF(45, 100, 145, 20) << true << true << false;
        // The inner box of a box of no width, once the padding is off.
        QTest::newRow("a box of no width") << zi.repeated(20000) << 12.0 << QRectF(20, 20, -1.6, 5) << true << false << true;
        QTest::newRow("empty") << QString() << 10.5 << QRectF(45, 50, 50, 10) << false << true << false;
    }
    void textsFitInFewLayouts()
    {
        QFETCH(QString, text);
        QFETCH(double, pointSize);
        QFETCH(QRectF, rect);
        QFETCH(bool, memo);
        QFETCH(bool, fits);
        QFETCH(bool, cut);
        PdfPage page;
        QFont font;
        font.setPointSizeF(pointSize);
        const QRectF box = toDots(rect);
        const ReportText::Fitted fitted = ReportText::fit(text, font, box, Qt::AlignLeft, memo, &page.writer);
        QVERIFY2(fitted.layouts >= 1 && fitted.layouts <= ReportText::MaxLayouts, qPrintable(QString::number(fitted.layouts)));
        QCOMPARE(fitted.fits, fits);
        QVERIFY(text.startsWith(fitted.shown));
        QCOMPARE(fitted.shown.size() < text.size(), cut);
        if (cut)
            QVERIFY(fitted.shown.size() <= ReportText::MaxPageChars);
        const double size = fitted.font.pointSizeF();
        if (!fits) {
            QCOMPARE(size, std::min(pointSize, ReportText::MinFitPointSize));
            QVERIFY(fitted.lines >= 1 || text.isEmpty() || rect.width() <= 0);
        } else if (memo && size < pointSize) {
            // One step larger does not fit.
            QFont larger = font;
            larger.setPointSizeF(size + ReportText::PointStep);
            QCOMPARE_LT(ReportText::fit(fitted.shown, larger, box, Qt::AlignLeft, memo, &page.writer).font.pointSizeF(),
                        larger.pointSizeF());
        }
        if (fits)
            QVERIFY(size >= (memo ? ReportText::MinFitPointSize : pointSize * ReportText::ShrinkOnOneLine - 1e-9));
    }

    // One page lays out no more than MaxPageChars characters in all: twelve full-page memos
    // of 12,000 letters each print 100,000 of them.
    void aPageHoldsBoundedText()
    {
        TReportSheet sheet;
        QString error;
        QVERIFY2(sheet.LoadFromFile(craftedFolder() + u"page_of_memos_4pt.json"_s, &error), qPrintable(error));
        qsizetype laidOut = 0;
        ReportText::SetFitObserver([&](const ReportText::Fitted &fitted) { laidOut += fitted.shown.size(); });
        QTemporaryDir dir;
        QVERIFY2(sheet.ExportPdf(dir.filePath(u"page.pdf"_s), &error), qPrintable(error));
        QCOMPARE(laidOut, ReportText::MaxPageChars);
    }

    // A character cluster keeps its first character and MaxClusterMarks after it; the rest
    // of the cluster goes, and so does what is beyond the limit. Ordinary text stays as it is.
    void clustersAreBounded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<QString>("expected");
        const int most = ReportText::MaxClusterMarks;
        const QString thumbsUp = u"\U0001F44D"_s;
        const QString zwj(1, QChar(0x200D));
        const QString musical = u"\U0001D167"_s;     // a combining mark beyond the BMP
        QTest::newRow("a and 100,000 accents") << u"a"_s + acutes(100000) << qsizetype(100000)
                                               << u"a"_s + acutes(most);
        QTest::newRow("within words") << u"x"_s + u"a"_s + acutes(1000) + u"y"_s + acutes(2) + u"z"_s
                                      << qsizetype(100) << u"xa"_s + acutes(most) + u"y"_s + acutes(2) + u"z"_s;
        QTest::newRow("many clusters of 100 accents")
            << QString(u"a"_s + acutes(100)).repeated(1000) << qsizetype(100000) << QString(u"a"_s + acutes(most)).repeated(1000);
        QTest::newRow("cut at the limit") << u"a"_s + acutes(1000) + u"b"_s << qsizetype(10) << u"a"_s + acutes(9);
        QTest::newRow("the limit after a long cluster")
            << u"a"_s + acutes(100000) + u"bcdef"_s << qsizetype(most + 3) << u"a"_s + acutes(most) + u"bc"_s;
        QTest::newRow("marks beyond the BMP") << u"a"_s + musical.repeated(100) << qsizetype(1000)
                                              << u"a"_s + musical.repeated(most);
        QTest::newRow("never half a pair") << u"a"_s + musical.repeated(100) << qsizetype(4) << u"a"_s + musical;
        QTest::newRow("a chain of joined emoji") << QString(thumbsUp + zwj).repeated(1000) << qsizetype(100000)
                                                 << QString(thumbsUp + zwj).repeated(most / 2) + thumbsUp;
        QTest::newRow("a chain of Hangul leading consonants") << QString(5000, QChar(0x1100)) << qsizetype(100000)
                                                              << QString(most + 1, QChar(0x1100));
        QTest::newRow("marks at the start") << acutes(1000) + u"a"_s << qsizetype(100) << acutes(most + 1) + u"a"_s;
        const QString ordinary = u"张伟 O'Brien Jean-Pierre e\u0301 e\u0323\u0302 \u1112\u1161\u11AB 🇨🇳 👨‍👩‍👧 2026-12-14\n"_s;
        QTest::newRow("ordinary text") << ordinary << qsizetype(1000) << ordinary;
        QTest::newRow("ordinary text cut") << ordinary << qsizetype(5) << ordinary.left(5);
        QTest::newRow("nothing") << QString() << qsizetype(10) << QString();
        QTest::newRow("no room") << u"abc"_s << qsizetype(0) << QString();
    }
    void clustersAreBounded()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, limit);
        QFETCH(QString, expected);
        const QString bounded = ReportText::boundClusters(text, limit);
        QCOMPARE(bounded.size(), expected.size());
        QCOMPARE(bounded, expected);
    }

    // A cluster of 100,000 accents on one "a" prints the "a" with its first accents, in the
    // template's size, in one layout.
    void aClusterShowsItsBase()
    {
        TReportSheet sheet;
        QString error;
        const QString text = u"xa"_s + acutes(100000) + u"y"_s;
        const QByteArray json = QJsonDocument(QJsonObject{{u"objects"_s, QJsonArray{QJsonObject{
            {u"type"_s, u"memo"_s}, {u"rect"_s, QJsonArray{10, 10, 190, 277}},
            {u"font"_s, QJsonObject{{u"size"_s, 200}}}, {u"text"_s, text}}}}}).toJson();
        QVERIFY2(sheet.LoadFromData(json, &error), qPrintable(error));
        QList<ReportText::Fitted> fitted;
        ReportText::SetFitObserver([&](const ReportText::Fitted &f) { fitted << f; });
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"accents.pdf"_s);
        QVERIFY2(sheet.ExportPdf(pdf, &error), qPrintable(error));
        QCOMPARE(fitted.size(), 1);
        QCOMPARE(fitted.at(0).shown, u"xa"_s + acutes(ReportText::MaxClusterMarks) + u"y"_s);
        QCOMPARE(fitted.at(0).layouts, 1);
        QVERIFY(fitted.at(0).fits);
        QCOMPARE(fitted.at(0).font.pointSizeF(), 200.0);
        const QString printed = OrvoTest::pdfText(pdf).normalized(QString::NormalizationForm_D);
        QVERIFY2(printed.contains(u"xa"_s) && printed.contains(u"y"_s), qPrintable(printed.left(200)));
    }

    // The texts of a page share one layout budget: 150 full-page memos of 300 x 字 at 200 pt
    // search their sizes until it is spent, and those after it are laid out at most twice,
    // in the template's size or else the smallest. The next page has a budget of its own.
    void aPageSharesOneLayoutBudget()
    {
        constexpr int Memos = 150;
        const QByteArray json = templateOf(Memos, [](int) {
            return QJsonObject{{u"rect"_s, QJsonArray{10, 10, 190, 277}}, {u"font"_s, QJsonObject{{u"size"_s, 200}}},
                               {u"text"_s, QString(300, QChar(0x5B57))}};
        });
        QList<ReportText::Fitted> fitted;
        QString error;
        QVERIFY2(printFits(json, {u"张伟"_s, u"李娜"_s}, &fitted, &error), qPrintable(error));
        QCOMPARE(fitted.size(), 2 * Memos);

        // The first memo searches as a memo on a page of its own does.
        PdfPage page;
        QFont font;
        font.setPointSizeF(200);
        const double pad = 0.8 * DotsPerMm;
        const QRectF box = toDots(QRectF(10, 10, 190, 277)).adjusted(pad, pad, -pad, 0);
        const ReportText::Fitted alone = ReportText::fit(fitted.at(0).shown, font, box, Qt::AlignLeft, true, &page.writer);
        for (int p = 0; p < 2; ++p) {
            const QList<ReportText::Fitted> onPage = fitted.mid(p * Memos, Memos);
            QCOMPARE(onPage.at(0).layouts, alone.layouts);
            QCOMPARE(onPage.at(0).font.pointSizeF(), alone.font.pointSizeF());
            QVERIFY(!onPage.at(0).budgetSpent);
            qsizetype laidOut = 0;
            int firstCheap = -1;
            for (int i = 0; i < Memos; ++i) {
                const ReportText::Fitted &f = onPage.at(i);
                laidOut += f.laidOut;
                QCOMPARE(f.shown.size(), 300);
                if (firstCheap < 0 && f.budgetSpent)
                    firstCheap = i;
                if (firstCheap < 0) {
                    // Before the budget is spent every memo gets the full search.
                    QCOMPARE(f.font.pointSizeF(), alone.font.pointSizeF());
                    QVERIFY(f.fits);
                } else if (i > firstCheap) {
                    // After it: tried in the template's size, then drawn at the smallest.
                    QVERIFY2(f.budgetSpent, qPrintable(QString::number(i)));
                    QVERIFY2(f.layouts <= 2, qPrintable(QString::number(f.layouts)));
                    QVERIFY(f.laidOut <= 2 * f.shown.size());
                    QCOMPARE(f.font.pointSizeF(), ReportText::MinFitPointSize);
                    QVERIFY(f.lines >= 1);
                }
            }
            QVERIFY2(firstCheap > 0 && firstCheap < Memos - 1, qPrintable(QString::number(firstCheap)));
            QVERIFY2(laidOut <= ReportText::PageLayoutChars + 2 * ReportText::MaxPageChars, qPrintable(QString::number(laidOut)));
            // Without the budget the page would have laid out a full search for every memo.
            QVERIFY(laidOut < Memos * alone.laidOut);
        }
    }

    // A fit that finds the page's budget spent costs one layout when the text fits in the
    // template's size, else at most two (the smallest size, where the lines that fit show; a
    // text longer than the box holds in the template's size goes there at once); with budget
    // left it is the fit of a text on a page of its own.
    void aSpentBudgetGivesACheapFit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("pointSize");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("memo");
        QTest::addColumn<int>("layouts");
        QTest::addColumn<double>("drawnSize");
        QTest::addColumn<bool>("spent");
        const QString zi(1, QChar(0x5B57));
        const double smallest = ReportText::MinFitPointSize;
        QTest::newRow("a name that fits") << u"张伟"_s << 10.5 << QRectF(45, 50, 50, 10) << false << 1 << 10.5 << false;
        QTest::newRow("a card type too wide for its line")
            << u"中华人民共和国居民身份证"_s << 10.5 << QRectF(45, 70, 38, 10) << false << 2 << smallest << true;
        QTest::newRow("an address that fits wrapped")
            << zi.repeated(20) << 10.5 << QRectF(45, 100, 145, 20) << true << 1 << 10.5 << false;
        QTest::newRow("a memo too long for its size")
            << u"i"_s.repeated(40) << 200.0 << QRectF(10, 10, 190, 277) << true << 2 << smallest << true;
        QTest::newRow("a memo far too long for its size")
            << zi.repeated(2000) << 200.0 << QRectF(10, 10, 190, 277) << true << 1 << smallest << true;
        QTest::newRow("a memo at the smallest size") << zi.repeated(2000) << 4.0 << QRectF(10, 10, 190, 277) << true << 1
                                                     << 4.0 << false;
    }
    void aSpentBudgetGivesACheapFit()
    {
        QFETCH(QString, text);
        QFETCH(double, pointSize);
        QFETCH(QRectF, rect);
        QFETCH(bool, memo);
        QFETCH(int, layouts);
        QFETCH(double, drawnSize);
        QFETCH(bool, spent);
        PdfPage page;
        QFont font;
        font.setPointSizeF(pointSize);
        const QRectF box = toDots(rect);
        ReportText::PageBudget used;
        used.layoutChars = 0;
        const ReportText::Fitted cheap = ReportText::fit(text, font, box, Qt::AlignLeft, memo, &page.writer, &used);
        QCOMPARE(cheap.layouts, layouts);
        QCOMPARE(cheap.font.pointSizeF(), drawnSize);
        QCOMPARE(cheap.budgetSpent, spent);
        QCOMPARE(cheap.shown, text);
        QVERIFY(cheap.lines >= 1);
        QCOMPARE(used.chars, ReportText::MaxPageChars - text.size());

        ReportText::PageBudget plenty;
        const ReportText::Fitted searched = ReportText::fit(text, font, box, Qt::AlignLeft, memo, &page.writer, &plenty);
        const ReportText::Fitted alone = ReportText::fit(text, font, box, Qt::AlignLeft, memo, &page.writer);
        QVERIFY(!searched.budgetSpent);
        QCOMPARE(searched.layouts, alone.layouts);
        QCOMPARE(searched.font.pointSizeF(), alone.font.pointSizeF());
        QCOMPARE(searched.lines, alone.lines);
        QCOMPARE(plenty.layoutChars, ReportText::PageLayoutChars - searched.laidOut);
    }

    // Each font family a template names is looked up in the font database once a process,
    // however many objects, sizes and pages name it; one that is not installed is drawn in
    // the family the database puts in its place, one that is in itself.
    void familiesAreLookedUpOnce()
    {
        const QStringList installed = QFontDatabase::families();
        QVERIFY(!installed.isEmpty());
        const QStringList families{u"Orvo Test Absent One"_s, u"Orvo Test Absent Two"_s, installed.first(), QString()};
        const QByteArray json = templateOf(80, [&](int i) {
            QJsonObject font{{u"size"_s, 20}};
            if (!families.at(i % families.size()).isEmpty())
                font.insert(u"family"_s, families.at(i % families.size()));
            return QJsonObject{{u"rect"_s, QJsonArray{10 + i % 8 * 20, 10 + i / 8 * 20, 18, 18}}, {u"font"_s, font},
                               {u"text"_s, QString(40, QChar(0x5B57))}};
        });
        QList<ReportText::Fitted> fitted;
        QString error;
        const int before = ReportText::FamilyLookups();
        // A second print looks nothing up again.
        QVERIFY2(printFits(json, {u"张伟"_s, u"李娜"_s}, &fitted, &error, nullptr, 2), qPrintable(error));
        QCOMPARE(ReportText::FamilyLookups() - before, 3);

        QCOMPARE(fitted.size(), 4 * 80);
        QVERIFY(fitted.at(0).font.pointSizeF() < 20);    // the sizes were searched
        for (qsizetype i = 0; i < fitted.size(); ++i) {
            const QString &family = families.at(i % 80 % families.size());
            QFont asked = family.isEmpty() ? QFont() : QFont(family);
            const QString expected = family.isEmpty() || QFontDatabase::hasFamily(family) ? asked.family()
                                                                                          : QFontInfo(asked).family();
            QCOMPARE(fitted.at(i).font.family(), expected);
        }
        QCOMPARE(ReportText::drawnFamily(u"Orvo Test Absent One"_s, false), QFontInfo(QFont(u"Orvo Test Absent One"_s)).family());
        QCOMPARE(ReportText::drawnFamily(installed.first(), false), installed.first());
        QCOMPARE(ReportText::drawnFamily(QString(), false), QString());
        QCOMPARE(ReportText::FamilyLookups() - before, 3);
    }

    // A template names at most MaxFamilies font families: the objects that name further
    // ones are drawn in the default font, without a look-up.
    void aTemplateNamesFewFamilies()
    {
        constexpr int Families = TReportSheet::MaxFamilies + 4;
        const QByteArray json = templateOf(2 * Families, [](int i) {
            return QJsonObject{{u"rect"_s, QJsonArray{10 + i % 8 * 20, 10 + i / 8 * 20, 18, 18}},
                               {u"font"_s, QJsonObject{{u"size"_s, 12}, {u"family"_s, u"Orvo Test Many %1"_s.arg(i % Families)}}},
                               {u"text"_s, u"张伟"_s}};
        });
        QList<ReportText::Fitted> fitted;
        QString error;
        int lookups = 0;
        QVERIFY2(printFits(json, {u"张伟"_s}, &fitted, &error, &lookups), qPrintable(error));
        QCOMPARE(lookups, TReportSheet::MaxFamilies);
        QCOMPARE(fitted.size(), 2 * Families);
        for (int i = 0; i < fitted.size(); ++i) {
            const QString family = u"Orvo Test Many %1"_s.arg(i % Families);
            QCOMPARE(fitted.at(i).font.family(),
                     i % Families < TReportSheet::MaxFamilies ? QFontInfo(QFont(family)).family() : QFont().family());
        }
    }

    // The crafted templates (tests/shell/fixtures/make_templates.py) load and print, every
    // text of theirs fitted in a bounded number of layouts, the page within its budget.
    void craftedTemplatesPrint_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString &file : QDir(craftedFolder()).entryList({u"*.json"_s}, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(file)) << file;
    }
    void craftedTemplatesPrint()
    {
        QFETCH(QString, file);
        TReportSheet sheet;
        QString error;
        QVERIFY2(sheet.LoadFromFile(craftedFolder() + file, &error), qPrintable(error));
        int texts = 0;
        int mostLayouts = 0;
        qsizetype laidOut = 0;
        ReportText::SetFitObserver([&](const ReportText::Fitted &fitted) {
            ++texts;
            mostLayouts = std::max(mostLayouts, fitted.layouts);
            laidOut += fitted.laidOut;
        });
        const int lookups = ReportText::FamilyLookups();
        QTemporaryDir dir;
        QVERIFY2(sheet.ExportPdf(dir.filePath(u"crafted.pdf"_s), &error), qPrintable(error));
        QVERIFY(texts > 0);
        QVERIFY2(mostLayouts <= ReportText::MaxLayouts, qPrintable(QString::number(mostLayouts)));
        // One page: within its layout budget and its bound of font families.
        QVERIFY2(laidOut <= ReportText::PageLayoutChars + 2 * ReportText::MaxPageChars, qPrintable(QString::number(laidOut)));
        QVERIFY(ReportText::FamilyLookups() - lookups <= TReportSheet::MaxFamilies);
    }

    // The edges of the paper and of the font sizes are still a sheet.
    void boundaryTemplatesLoad()
    {
        TReportSheet sheet;
        QString error;
        QVERIFY2(sheet.LoadFromData(R"({"page": {"orientation": "landscape"}, "objects": [
            {"type": "text", "text": "x", "rect": [0, 0, 297, 210], "font": {"size": 200}},
            {"type": "memo", "text": "x", "rect": [287, 200, 10, 10], "font": {"size": 1}}]})", &error),
                 qPrintable(error));
    }

    void pictureTargets_data()
    {
        QTest::addColumn<bool>("stretched");
        QTest::addColumn<bool>("center");
        QTest::addColumn<QRectF>("target");
        const QRectF box(10, 20, 30, 40);
        QTest::newRow("stretched fills the box") << true << false << box;
        QTest::newRow("centred at natural size") << false << true << QRectF(15, 30, 20, 20);
        QTest::newRow("natural size at the corner") << false << false << QRectF(10, 20, 20, 20);
    }
    void pictureTargets()
    {
        QFETCH(bool, stretched);
        QFETCH(bool, center);
        QFETCH(QRectF, target);
        QCOMPARE(TReportPicture::Target(QRectF(10, 20, 30, 40), QSizeF(20, 20), stretched, center), target);
    }

    // The shipped templates read only what the report module's datasets and variables give.
    void shippedTemplatesMatchTheDatasets_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("domestic");
        QTest::addColumn<QString>("picture");
        QTest::newRow("domestic") << u"LPersonInfo.json"_s << true << u"LPicture"_s;
        QTest::newRow("foreign") << u"FPersonInfo.json"_s << false << u"FPicture"_s;
    }
    void shippedTemplatesMatchTheDatasets()
    {
        QFETCH(QString, file);
        QFETCH(bool, domestic);
        QFETCH(QString, picture);
        TReport_DM dm;
        TReportSheet sheet;
        QString error;
        QVERIFY2(sheet.LoadFromFile(OrvoTest::sourceDir() + u"/assets/Report/"_s + file, &error), qPrintable(error));
        sheet.AddDataset(domestic ? TReport_DM::LPersonDatasetName() : TReport_DM::FPersonDatasetName(),
                         domestic ? &dm.ADOQuery_LPerson : &dm.ADOQuery_FPerson);
        sheet.SetVariable(u"CompanyName"_s, u"单位"_s);
        sheet.SetVariable(u"WorkerName"_s, u"操作员"_s);
        QVERIFY2(sheet.Prepare(&error), qPrintable(error));
        QVERIFY(sheet.FindPicture(picture));
    }

    // Every field of the shipped sheets holds its longest value inside its box: each word
    // of the PDF lies within the box of the text that drew it (a cut-off value would run
    // past the box's edge, where the page does not show it).
    void longestValuesStayInTheirBoxes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("dataset");
        QTest::newRow("domestic") << u"LPersonInfo.json"_s << u"OUT_LDB"_s;
        QTest::newRow("foreign") << u"FPersonInfo.json"_s << u"OUT_FDB"_s;
    }
    void longestValuesStayInTheirBoxes()
    {
        QFETCH(QString, file);
        QFETCH(QString, dataset);
        const QString path = OrvoTest::sourceDir() + u"/assets/Report/"_s + file;
        // The longest value of each field (the widths of the report datasets; names and
        // codes as wide characters, numbers as digits, Latin names as capitals).
        const QMap<QString, QString> longest{
            {u"F_PersonId"_s, u"101650100000120261214235959001"_s},
            {u"F_Name"_s, QString(30, QChar(0x56FD))},
            {u"F_TempSex"_s, QString(10, QChar(0x56FD))},
            {u"F_TempBirthday"_s, u"2026-12-14"_s},
            {u"F_TempNation"_s, QString(50, QChar(0x56FD))},
            {u"F_TempCardType"_s, QString(dataset == u"OUT_LDB"_s ? 100 : 50, QChar(0x56FD))},
            {u"F_CardNum"_s, dataset == u"OUT_LDB"_s ? u"11010519920315002X"_s : QString(40, u'W')},
            {u"F_TempRegion"_s, QString(200, QChar(0x56FD))},
            {u"F_Address"_s, QString(200, QChar(0x56FD))},
            {u"F_RegPerson"_s, QString(dataset == u"OUT_LDB"_s ? 15 : 30, QChar(0x56FD))},
            {u"F_TempRegTime"_s, u"2026-12-14 23:59"_s},
            {u"F_TempUploadTime"_s, u"2026-12-14 23:59"_s},
            {u"F_SurName"_s, QString(40, u'W')},
            {u"F_EngName"_s, QString(40, u'W')},
            {u"F_TempNationality"_s, QString(50, QChar(0x56FD))},
        };
        Rows rows(longest.keys(), {longest.values()});
        TReportSheet sheet;
        QString error;
        QVERIFY2(sheet.LoadFromFile(path, &error), qPrintable(error));
        sheet.AddDataset(dataset, &rows);
        sheet.SetVariable(u"CompanyName"_s, QString(30, QChar(0x56FD)));
        sheet.SetVariable(u"WorkerName"_s, QString(30, QChar(0x56FD)));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"sheet.pdf"_s);
        // Every text is searched in full, far within the page's budget, and shown whole.
        qsizetype laidOut = 0;
        int texts = 0;
        ReportText::SetFitObserver([&](const ReportText::Fitted &fitted) {
            ++texts;
            laidOut += fitted.laidOut;
            QVERIFY(!fitted.budgetSpent);
            QCOMPARE(ReportText::boundClusters(fitted.shown, fitted.shown.size()), fitted.shown);
        });
        QVERIFY2(sheet.ExportPdf(pdf, &error), qPrintable(error));
        QVERIFY(texts > 20);
        QVERIFY2(laidOut < ReportText::PageLayoutChars / 20, qPrintable(QString::number(laidOut)));

        // The boxes of the template's texts, in points.
        QFile json(path);
        QVERIFY(json.open(QIODevice::ReadOnly));
        QList<QRectF> boxes;
        for (const QJsonValue &o : QJsonDocument::fromJson(json.readAll()).object().value(u"objects").toArray()) {
            const QString type = o[u"type"].toString();
            const QJsonArray r = o[u"rect"].toArray();
            if (type == u"text"_s || type == u"memo"_s)
                boxes << QRectF(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble());
        }
        constexpr double PointsPerMm = 72.0 / 25.4;

        QProcess bbox;
        bbox.start(u"pdftotext"_s, {u"-bbox"_s, u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s});
        QVERIFY(bbox.waitForFinished(30000) && bbox.exitCode() == 0);
        const QString html = QString::fromUtf8(bbox.readAllStandardOutput());
        static const QRegularExpression word(
            uR"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"_s);
        int words = 0;
        QStringList seen;
        for (const QRegularExpressionMatch &m : word.globalMatch(html)) {
            const QRectF w(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                           QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
            const QRectF mm(w.topLeft() / PointsPerMm, w.bottomRight() / PointsPerMm);
            ++words;
            seen << m.captured(5);
            const auto owner = std::find_if(boxes.cbegin(), boxes.cend(),
                                            [&mm](const QRectF &b) { return b.contains(mm.center()); });
            QVERIFY2(owner != boxes.cend(), qPrintable(u"no box under "_s + m.captured(5)));
            QVERIFY2(owner->adjusted(-0.2, -0.2, 0.2, 0.2).contains(mm),
                     qPrintable(u"%1 [%2,%3 - %4,%5 mm] leaves its box [%6,%7 %8x%9]"_s.arg(m.captured(5))
                                    .arg(mm.left()).arg(mm.top()).arg(mm.right()).arg(mm.bottom())
                                    .arg(owner->left()).arg(owner->top()).arg(owner->width()).arg(owner->height())));
        }
        QVERIFY(words > 10);
        QVERIFY2(seen.join(QString()).contains(longest.value(u"F_PersonId"_s)), qPrintable(seen.join(u' ')));
    }

    // The preview offers print, export, zoom, page set-up and navigation, one page a row;
    // without a printer printing writes a PDF, and the export button writes one too.
    void previewShowsEveryRowAndPrintsToPdf()
    {
        QTemporaryDir dir;
        Rows rows({u"F_Name"_s, u"F_Address"_s}, {{u"张伟"_s, u"北京"_s}, {u"李娜"_s, u"上海"_s}});
        TReportSheet sheet;
        QString error;
        QVERIFY2(sheet.LoadFromData(TwoLines, &error), qPrintable(error));
        sheet.AddDataset(u"OUT_LDB"_s, &rows);
        sheet.SetVariable(u"CompanyName"_s, u"演示检查站"_s);
        bool ran = false;
        ReportPreview::SetPdfFileChooser([&](QWidget *) { return dir.filePath(u"export"_s); });
        ReportPreview::SetRunner([&](QPrintPreviewDialog *dialog, const TReportSheet &) {
            ran = true;
            QToolBar *bar = dialog->findChild<QToolBar *>();
            QVERIFY(bar);
            int visible = 0;
            QAction *exportPdf = nullptr;
            for (QAction *a : bar->actions()) {
                visible += a->isVisible() && !a->isSeparator();
                if (a->objectName() == u"exportPdfAction"_s)
                    exportPdf = a;
                QVERIFY2(!a->isVisible() || a->objectName() != u"singleModeAction"_s, "view modes stay hidden");
            }
            // fit width, fit page, zoom box, zoom out, zoom in, four page moves and the page
            // number, page set-up, print, export
            QCOMPARE(visible, 13);
            auto *preview = dialog->findChild<QPrintPreviewWidget *>();
            preview->updatePreview();
            QCOMPARE(preview->pageCount(), 2);

            if (QPrinterInfo::availablePrinterNames().isEmpty())
                QCOMPARE(dialog->printer()->outputFormat(), QPrinter::PdfFormat);
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(dir.filePath(u"printed.pdf"_s));
            QString printError;
            QVERIFY2(sheet.Print(dialog->printer(), &printError), qPrintable(printError));

            QVERIFY(exportPdf);
            exportPdf->trigger();
        });
        ReportPreview::Show(sheet, nullptr, u"国内人员详情"_s);
        QVERIFY(ran);
        for (const QString &file : {u"printed.pdf"_s, u"export.pdf"_s}) {
            const QString text = OrvoTest::pdfText(dir.filePath(file));
            QVERIFY2(text.contains(u"演示检查站"_s) && text.contains(u"张伟"_s) && text.contains(u"李娜"_s),
                     qPrintable(file + u": "_s + text));
        }
    }

    // Without the test runner the preview is a real window that the operator closes.
    void previewOpensAsAWindow()
    {
        Rows rows({u"F_Name"_s, u"F_Address"_s}, {{u"张伟"_s, u"北京"_s}});
        TReportSheet sheet;
        QString error;
        QVERIFY2(sheet.LoadFromData(TwoLines, &error), qPrintable(error));
        sheet.AddDataset(u"OUT_LDB"_s, &rows);
        sheet.SetVariable(u"CompanyName"_s, u"演示检查站"_s);
        QString title;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
            if (dialog && dialog->isVisible()) {
                title = dialog->windowTitle();
                dialog->reject();
            }
        });
        ReportPreview::Show(sheet, nullptr, u"国内人员详情"_s);
        QCOMPARE(title, u"国内人员详情"_s);
    }
};

QTEST_MAIN(TstReportSheet)
#include "tst_reportsheet.moc"
