// The printed sheets' template reader (TReportSheet::LoadFromData): any bytes give a sheet or
// a refusal with its reason, and bytes beyond the bound a refusal. A sheet that loads has
// every picture box on its paper and draws, with the variables the station sets, into a PDF
// of one page a row.
#include "FuzzSupport.h"
#include "ReportSheet.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPdfWriter>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    // Drawing needs the fonts of a GUI application; no screen is needed.
    static int argc = 1;
    static char name[] = "fuzz_sheettemplate";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;

    TReportSheet sheet;
    QString error;
    if (!sheet.LoadFromData(OrvoFuzz::bytes(data, size), &error)) {
        ORVO_FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    ORVO_FUZZ_CHECK(qint64(size) <= TReportSheet::MaxTemplateBytes);
    const QSizeF paper = sheet.PageLayout().fullRect(QPageLayout::Millimeter).size();
    for (const char16_t *picture : {u"LPicture", u"FPicture"}) {
        if (const TReportPicture *p = sheet.FindPicture(QString::fromUtf16(picture))) {
            // A tenth of a millimetre for the paper sizes' rounding.
            ORVO_FUZZ_CHECK(p->Rect.left() >= 0 && p->Rect.top() >= 0);
            ORVO_FUZZ_CHECK(p->Rect.right() <= paper.width() + 0.1 && p->Rect.bottom() <= paper.height() + 0.1);
        }
    }
    sheet.SetVariable(QStringLiteral("CompanyName"), QStringLiteral("单位[OUT_LDB.F_Name]"));
    sheet.SetVariable(QStringLiteral("WorkerName"), QStringLiteral("操作员"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    writer.setPageLayout(sheet.PageLayout());
    writer.setResolution(72);
    if (sheet.Print(&writer, &error))
        ORVO_FUZZ_CHECK(out.size() > 0);
    else
        ORVO_FUZZ_CHECK(!error.isEmpty());
    return 0;
}
