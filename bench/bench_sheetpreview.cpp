// bench_sheetpreview [template or folder]...: previews each sheet template as the person
// detail windows do (ReportPreview::Show, the preview's pages drawn and shown on its window)
// and prints its size, the time to load it and the time of the preview, or the reason it was
// refused. Without arguments: the shipped templates (assets/Report/) and the crafted ones
// (tests/shell/fixtures/sheettemplate/) of ORVO_SOURCE_DIR. The largest crafted templates,
// too large to commit, come from tests/shell/fixtures/make_templates.py --full FOLDER
// (scripts/bench-sheets.sh makes them and passes the folder).
//
// Goal: every template within the bounds (TReportSheet::MaxTemplateBytes, MaxObjects)
// previews in under 2 s; a larger one is refused before it is read. Each line also tells what
// the preview's pages cost (ReportText): the texts fitted, their layouts, the characters those
// laid out, the texts that found the page's layout budget spent, and the font families
// looked up.
#include "DM_Report.h"
#include "ReportSheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsView>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

// One row of the widest values the domestic and foreign datasets hold.
class WidestRow : public TReportDataSource
{
public:
    int RecordCount() const override { return 1; }
    bool HasField(const QString &) const override { return true; }
    QString FieldText(int, const QString &name) const override
    {
        return QString(name.contains(u"Address"_s, Qt::CaseInsensitive) || name.contains(u"Region"_s, Qt::CaseInsensitive)
                           ? 200
                           : 30,
                       QChar(0x56FD));
    }
};

struct Result {
    bool loaded = false;
    QString error;
    qint64 loadMs = 0;
    qint64 previewMs = 0;
    int pages = 0;
    int texts = 0;
    int layouts = 0;
    qsizetype laidOut = 0;
    int pastBudget = 0;
    int familyLookups = 0;
};

Result preview(const QString &path)
{
    Result r;
    QElapsedTimer timer;
    timer.start();
    TReportSheet sheet;
    r.loaded = sheet.LoadFromFile(path, &r.error);
    r.loadMs = timer.elapsed();
    if (!r.loaded)
        return r;
    WidestRow row;
    sheet.AddDataset(TReport_DM::LPersonDatasetName(), &row);
    sheet.AddDataset(TReport_DM::FPersonDatasetName(), &row);
    sheet.SetVariable(u"CompanyName"_s, QString(30, QChar(0x56FD)));
    sheet.SetVariable(u"WorkerName"_s, QString(15, QChar(0x56FD)));
    ReportText::SetFitObserver([&](const ReportText::Fitted &fitted) {
        ++r.texts;
        r.layouts += fitted.layouts;
        r.laidOut += fitted.laidOut;
        r.pastBudget += fitted.budgetSpent;
    });
    const int lookups = ReportText::FamilyLookups();
    ReportPreview::SetRunner([&](QPrintPreviewDialog *dialog, const TReportSheet &) {
        timer.restart();
        dialog->show();
        auto *widget = dialog->findChild<QPrintPreviewWidget *>();
        widget->updatePreview();
        // The pages as the window shows them.
        if (auto *view = widget->findChild<QGraphicsView *>())
            view->viewport()->grab();
        r.previewMs = timer.elapsed();
        r.pages = widget->pageCount();
        dialog->reject();
    });
    ReportPreview::Show(sheet, nullptr, QFileInfo(path).fileName());
    ReportPreview::SetRunner({});
    ReportText::SetFitObserver({});
    r.familyLookups = ReportText::FamilyLookups() - lookups;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        const QString source = qEnvironmentVariable("ORVO_SOURCE_DIR", QDir::currentPath());
        args << source + u"/assets/Report"_s << source + u"/tests/shell/fixtures/sheettemplate"_s;
    }
    QStringList files;
    for (const QString &a : args) {
        if (QFileInfo(a).isDir()) {
            for (const QFileInfo &f : QDir(a).entryInfoList({u"*.json"_s}, QDir::Files, QDir::Name))
                files << f.filePath();
        } else {
            files << a;
        }
    }
    QTextStream out(stdout);
    bool slow = false;
    for (const QString &file : files) {
        const Result r = preview(file);
        out << QFileInfo(file).fileName() << u"\t"_s << QFileInfo(file).size() << u" bytes\t"_s;
        if (r.loaded) {
            out << u"loaded in "_s << r.loadMs << u" ms, previewed in "_s << r.previewMs << u" ms ("_s << r.pages
                << u" page(s))\t"_s << r.texts << u" texts, "_s << r.layouts << u" layouts, "_s << r.laidOut
                << u" characters laid out, "_s << r.pastBudget << u" past the budget, "_s << r.familyLookups
                << u" families looked up"_s;
            slow = slow || r.loadMs + r.previewMs >= 2000;
        } else {
            out << u"refused in "_s << r.loadMs << u" ms: "_s << r.error;
        }
        out << Qt::endl;
    }
    out << (slow ? u"goal missed: a template took 2 s or more"_s : u"goal met: every template under 2 s"_s) << Qt::endl;
    return slow ? 1 : 0;
}
