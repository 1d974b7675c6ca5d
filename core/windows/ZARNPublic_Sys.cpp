// TSysOper's window and export helpers, and TImgOper's photo viewer.

#include "ZARNPublic.h"

#include "DesktopOpener.h"
#include "ExcelExport.h"
#include "Frm_ViewPhoto.h"
#include "PYIndexUnit.h"
#include "WaitCursor.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QPixmap>
#include <QScreen>
#include <QSqlQueryModel>
#include <QTableWidget>
#include <QThread>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// One lock guards all three hooks below. Each caller copies its hook under the lock and calls the
// copy after releasing it, so a hook that sets another hook cannot deadlock, and a concurrent Set
// call cannot swap the function while it runs.
QMutex &hookMutex()
{
    static QMutex m;
    return m;
}

// These are function-local statics, created on first use and empty until a setter fills them. An
// empty hook means the built-in behaviour applies.
std::function<bool(const QString &)> &excelOpener()
{
    static std::function<bool(const QString &)> f;
    return f;
}

std::function<void(const QString &)> &warningBox()
{
    static std::function<void(const QString &)> f;
    return f;
}

std::function<bool(const QString &)> &urlOpener()
{
    static std::function<bool(const QString &)> f;
    return f;
}

bool onGuiThread()
{
    return WaitCursor::onGuiThread();
}

// The order is: an installed hook first, on whatever thread the caller is on. Failing that, off
// the GUI thread the text only goes to the log, since a message box needs the GUI thread.
// Otherwise a modal warning box without a parent is shown.
void showWarning(const QString &text)
{
    std::function<void(const QString &)> hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = warningBox();
    }
    if (hook) {
        hook(text);
        return;
    }
    if (!onGuiThread()) {
        TFileOper::WriteLog(text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, u"提示"_s, text, QMessageBox::Ok, nullptr);
    box.exec();
}

// Without a hook, the file is handed to DesktopOpener::OpenFile, and its result is returned
// unchanged.
bool openWorkbook(const QString &file)
{
    std::function<bool(const QString &)> hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = excelOpener();
    }
    if (hook)
        return hook(file);
    return DesktopOpener::OpenFile(file);
}

// A file name from the title the operator sees; characters no file system likes are left
// out, and the time keeps two exports of one title apart.
QString exportFileName(const QString &title)
{
    QString safe;
    for (QChar c : title) {
        // Control characters below 0x20 and the nine reserved characters are dropped. For example,
        // the title "A/B: list" becomes "AB list", and a timestamp down to milliseconds plus
        // ".xlsx" is then appended.
        if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c))
            continue;
        safe += c;
    }
    safe = safe.trimmed().left(60);
    if (safe.isEmpty())
        safe = u"Export"_s;
    return safe + u'_' + QDateTime::currentDateTime().toString(u"yyyyMMddHHmmsszzz"_s) + u".xlsx"_s;
}

// Writes the table into Temp/ and opens it; the messages are what the operator is told.
QString writeAndOpen(const ExcelTable &table, WaitCursor &cursor)
{
    const QString folder = TSysOper::GetExePath() + u"Temp/"_s;
    QString error;
    const QString file = folder + exportFileName(table.title);
    // On failure the partial file is removed and the busy cursor is restored before the warning,
    // so the box never shows under a busy cursor, and an empty string is returned. A file that was
    // written but could not be opened still returns its path.
    if (!QDir().mkpath(folder) || !WriteExcelTable(file, table, &error)) {
        QFile::remove(file);
        cursor.restore();
        showWarning(u"操作Excel出错"_s);
        return QString();
    }
    cursor.restore();
    if (!openWorkbook(file))
        showWarning(u"没有找到Excel程序,无法完成导出功能"_s);
    return file;
}

// A field's text as the peers' datasets show it under the programs' fixed formats.
QString fieldText(const QVariant &v)
{
    // A date-time at exactly midnight shows only its date. For example, 00:00:00 gives yyyy-MM-dd,
    // while 14:05:00 gives the full yyyy-MM-dd HH:mm:ss form.
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(u"yyyy-MM-dd"_s)
                                        : dt.toString(u"yyyy-MM-dd HH:mm:ss"_s);
    }
    case QMetaType::QDate:
        return v.toDate().toString(u"yyyy-MM-dd"_s);
    case QMetaType::QTime:
        return v.toTime().toString(u"HH:mm:ss"_s);
    default:
        return v.toString();
    }
}

} // namespace

// Passing an empty function restores the default behaviour. The same holds for the two setters
// below.
void TSysOper::SetExcelOpener(std::function<bool(const QString &file)> opener)
{
    QMutexLocker lock(&hookMutex());
    excelOpener() = std::move(opener);
}

void TSysOper::SetWarningBox(std::function<void(const QString &text)> warner)
{
    QMutexLocker lock(&hookMutex());
    warningBox() = std::move(warner);
}

void TSysOper::SetUrlOpener(std::function<bool(const QString &url)> opener)
{
    QMutexLocker lock(&hookMutex());
    urlOpener() = std::move(opener);
}

// The grid is left with one empty row rather than none.
void TSysOper::ClearGrid(QTableWidget *grid)
{
    if (!grid)
        return;
    grid->clearContents();
    grid->setRowCount(1);
}

// The match is case-insensitive against each item's text. An empty current text counts as listed
// only when some item is empty.
bool TSysOper::IsComboTextListed(const QComboBox *combo)
{
    if (!combo)
        return false;
    const QString text = combo->currentText();
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString TSysOper::GetStrPy(const QString &text)
{
    return PYIndexUnit::GetStrPyInitials(text);
}

void TSysOper::OpenURL(QWidget *owner, const QString &url)
{
    Q_UNUSED(owner)
    const QString address = TStrOper::TrimStr(url);
    if (address.isEmpty())
        return;
    const QString failure = u"调用IE打开地址失败,地址:"_s + address + u"; TSysOper->OpenURL中错误:"_s;
    // Only web pages: an address from a setting or a remote service must not start
    // whatever program the desktop associates with some other scheme or file.
    const QUrl u = WebAddress(address);
    // The scheme is compared in lower case, and an address without a host is refused as well.
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || u.host().isEmpty()) {
        TFileOper::WriteLog(failure + u"只能打开http或https地址"_s);
        return;
    }
    std::function<bool(const QString &)> hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = urlOpener();
    }
    // An installed hook receives the address in its string form instead of the desktop opener.
    const bool ok = hook ? hook(u.toString()) : QDesktopServices::openUrl(u);
    if (!ok)
        TFileOper::WriteLog(failure + u"没有可以打开网页的浏览器"_s);
}

QString TSysOper::ExportGridToExcel(QTableWidget *grid, const QString &title)
{
    if (!grid)
        return QString();
    WaitCursor cursor;
    ExcelTable table;
    table.title = title;
    const int columns = grid->columnCount();
    for (int c = 0; c < columns; ++c) {
        if (grid->isColumnHidden(c))
            continue;
        const QTableWidgetItem *h = grid->horizontalHeaderItem(c);
        // Keys are the grid's own column numbers. A hidden column therefore leaves an empty sheet
        // column in its place.
        table.header.insert(c, h ? h->text() : grid->model()->headerData(c, Qt::Horizontal).toString());
    }
    for (int r = 0; r < grid->rowCount(); ++r) {
        QMap<int, QString> cells;
        for (int c = 0; c < columns; ++c) {
            if (grid->isColumnHidden(c))
                continue;
            const QTableWidgetItem *item = grid->item(r, c);
            // A cell without an item is written as an empty string, and every text is trimmed.
            cells.insert(c, item ? TStrOper::TrimStr(item->text()) : QString());
        }
        table.rows.append(cells);
    }
    return writeAndOpen(table, cursor);
}

QString TSysOper::ExportQueryToExcel(QAbstractItemModel *model, const QList<int> &taggedColumns,
                                     const QString &title)
{
    if (!model)
        return QString();
    WaitCursor cursor;
    // Count only once every row is in: a query model hands its rows out in batches.
    if (auto *sql = qobject_cast<QSqlQueryModel *>(model)) {
        while (sql->canFetchMore())
            sql->fetchMore();
    } else {
        while (model->canFetchMore(QModelIndex()))
            model->fetchMore(QModelIndex());
    }
    QList<int> fields;
    // Column 0 is never exported. Duplicates and numbers out of range are dropped, and the rest
    // are sorted. The sheet column is the model column minus 1; for example, tagged {3,1,3,0}
    // gives fields {1,3}, written to sheet columns 0 and 2.
    for (int i : taggedColumns) {
        if (i >= 1 && i < model->columnCount() && !fields.contains(i))
            fields.append(i);
    }
    std::sort(fields.begin(), fields.end());

    ExcelTable table;
    table.title = title;
    for (int i : std::as_const(fields))
        table.header.insert(i - 1, model->headerData(i, Qt::Horizontal).toString());
    const int records = model->rowCount();
    for (int k = 0; k < records; ++k) {
        QMap<int, QString> cells;
        for (int i : std::as_const(fields))
            cells.insert(i - 1, TStrOper::TrimStr(fieldText(model->data(model->index(k, i)))));
        table.rows.append(cells);
    }
    return writeAndOpen(table, cursor);
}

QString TSysOper::ExportQueryToExcel(QAbstractItemModel *model, const QString &title)
{
    if (!model)
        return QString();
    QList<int> tagged;
    for (int i = 0; i < model->columnCount(); ++i) {
        // A column counts as tagged when its header returns 1 for FieldTagRole.
        if (model->headerData(i, Qt::Horizontal, FieldTagRole).toInt() == 1)
            tagged.append(i);
    }
    return ExportQueryToExcel(model, tagged, title);
}

// ---------------------------------------------------------------------------------------
// TImgOper

void TImgOper::ViewPhotoInfo(QLabel *picture)
{
    if (!picture)
        return;
    const QPixmap pixmap = picture->pixmap();
    if (pixmap.isNull())
        return;
    const QString file = TSysOper::GetExePath() + u"temp.jpg"_s;
    // The picture is saved as a JPEG at quality 95 next to the executable. Each view overwrites
    // the same file.
    if (!pixmap.save(file, "JPG", 95)) {
        TFileOper::WriteLog(u"查看图片失败,TImgOper->ViewPhotoInfo中错误:"_s + u"无法保存图片文件 "_s + file);
        return;
    }
    if (TFrm_ViewPhoto::FindOpen())
        return; // an open viewer keeps its own picture; only the file was replaced
    // The viewer has no parent and is deleted here only when loading fails.
    auto *viewer = new TFrm_ViewPhoto(nullptr);
    if (!viewer->LoadPhoto(file)) {
        TFileOper::WriteLog(u"查看图片失败,TImgOper->ViewPhotoInfo中错误:"_s + u"无法打开图片 "_s + file);
        delete viewer;
        return;
    }
    const QScreen *screen = QApplication::primaryScreen();
    const int screenHeight = screen ? screen->geometry().height() : 768;
    // The viewer is placed 5 pixels from the left edge and 10 pixels above the bottom of the
    // screen. For example, a 1080-pixel screen and a 400-pixel frame give y = 670; without a
    // primary screen, a height of 768 is assumed.
    viewer->move(5, screenHeight - viewer->frameGeometry().height() - 10);
    viewer->show();
}
