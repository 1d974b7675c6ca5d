// TFrm_PersonQuery (caption "人员信息查询"): the person query behind the title button 人员查询:
// the domestic persons of V_LPerson (tab "国内人员查询") and the foreign persons of V_FPerson
// (tab "国外人员查询"), page by page. At opening each tab lists today's uploads; 查  询 opens
// the tab's filter dialog (TFrm_LPersonFilter / TFrm_FPersonFilter); 详 情 or a double click
// opens the person's detail window; 导 出 writes the current page or the whole result to an
// .xlsx workbook and hands it to the desktop.
//
// One statement fetches its whole result once (TPersonList, a compact snapshot in a stable
// order: newest registration first, then person id); the page moves only choose which rows
// go into the grid and run no statement. The calculated texts (code names, dates, upload
// state) are worked out for the rows shown or exported, the code names once per code and
// statement.
//
// Upload times are stored as 14 digits "yyyyMMddHHmmss". Today's lists take the whole day,
// from second 00 of 00:00 to second 59 of 23:59, the bounds the filter dialogs put on a
// time range.
//
// GUI thread. The main window creates it when the button is clicked, shows it modal to
// itself (the alarm pop-ups stay usable) and frees it; it creates its two filter dialogs
// with itself and they go with it. Esc and " 退 出 " close it.
#pragma once

#include "PersonFilterBase.h"
#include "RowSnapshot.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <QVariantList>

#include <functional>

class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TFrm_FPersonFilter;
class TFrm_LPersonFilter;

// One list of the person query: its statement, the whole result, the page state and the
// texts of its columns.
class TPersonList
{
public:
    // A column of the grid or of the whole export: its title and how its text is made.
    struct Column {
        QString title;
        int width = 0;
        std::function<QString(const TPersonList &list, int row)> text;
    };

    enum Kind { Domestic, Foreign };
    explicit TPersonList(Kind kind);

    Kind kind() const { return m_kind; }
    // "国内人员信息" / "国外人员信息"
    QString kindText() const;
    // The statement of the persons uploaded on the given day ("yyyyMMdd") and its values.
    QString todayStatement(const QString &day, QVariantList *binds) const;
    // The statement of a filter condition (no date bound unless the condition has one).
    QString filterStatement(const TFilterCondition &condition) const;

    // Runs the statement (the list's order is added), fetches the whole result and turns to
    // page 1. False (logged with the list's line) on failure: the list is closed then, the
    // counts keep their last values and Failed is set until a statement runs again.
    bool Run(const QString &statement, const QVariantList &binds, int pageSize);
    bool isOpen() const { return m_rows.isOpen(); }

    // Every column of the grid (the last one, the person id, is hidden) and of the export
    // of the whole result (the person id first, never exported).
    const QList<Column> &gridColumns() const { return m_grid; }
    const QList<Column> &exportColumns() const { return m_export; }
    int idColumn() const { return int(m_grid.size()) - 1; }

    // A stored field of a row ("" when out of range or closed).
    QString field(int row, const QString &name) const { return m_rows.value(row, name); }
    // The name of a code of a code type, asked once per statement.
    QString codeName(const QString &codeType, const QString &code) const;

    // Page state (the counts stay as they were when a statement fails).
    int RecordCount = 0;
    int PageCount = 0;
    int PageNo = 1;
    int PageSize = 25;
    // The last condition a filter dialog confirmed.
    TFilterCondition Filter;
    // The last statement failed: the list has no count to show.
    bool Failed = false;

    // Fills the grid with the current page: the grid is emptied (one empty row left) and,
    // when the list is open and not empty, gets the page's rows.
    void ShowPage(QTableWidget *grid) const;
    // Page moves; false when the move does not apply (first page already, ...).
    bool First();
    bool Previous();
    bool Next();
    bool Last();

    const TRowSnapshot &rows() const { return m_rows; }

private:
    Kind m_kind;
    TRowSnapshot m_rows;
    QList<Column> m_grid;
    QList<Column> m_export;
    mutable QHash<QString, QString> m_codeNames;
};

class TFrm_PersonQuery : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_PersonQuery(QWidget *parent = nullptr);
    ~TFrm_PersonQuery() override;

    // Runs a statement on a list and shows its first page and the status bar.
    bool LGuestInfo(const QString &statement, const QVariantList &binds = {});
    bool FPersonInfo(const QString &statement, const QVariantList &binds = {});
    void ShowLPersonPage();
    void ShowFPersonPage();
    void ShowPageInfo();
    // Opens the detail window of the selected row of the list (nothing for an empty row).
    void ShowLPersonDetail();
    void ShowFPersonDetail();

    void Tbt_QueryClick();
    void Tbt_OkClick();
    void TBt_FirstClick();
    void Tbt_PreviousClick();
    void Tbt_NextClick();
    void Tbt_LastClick();
    // The exports; the written file ("" when nothing was written).
    QString ExportCurrentPage();
    QString ExportAll();

    // Opens a person's detail window (TFrm_LPersonDetail / TFrm_FPersonDetail, modal to
    // owner). Tests put a recorder here; {} gives back the real windows.
    using DetailOpener = std::function<void(QWidget *owner, TPersonList::Kind kind, const QString &personId)>;
    static void SetDetailOpener(DetailOpener opener);

    bool isForeignActive() const;
    TPersonList &list(TPersonList::Kind kind) { return kind == TPersonList::Domestic ? m_l : m_f; }
    TPersonList &activeList() { return isForeignActive() ? m_f : m_l; }
    QTableWidget *activeGrid() const;
    // Panel i of the status bar.
    QString panelText(int i) const;

    int PageSize = 25;

    QToolButton *Tbt_Query = nullptr;
    QToolButton *Tbt_Ok = nullptr;
    QToolButton *Tbt_Export = nullptr;
    QMenu *Pm_Excel = nullptr;
    QToolButton *TBt_First = nullptr;
    QToolButton *Tbt_Previous = nullptr;
    QToolButton *Tbt_Next = nullptr;
    QToolButton *Tbt_Last = nullptr;
    QToolButton *Tbt_Close = nullptr;
    QTabWidget *Page_Query = nullptr;
    QWidget *Tab_LPerson = nullptr;
    QWidget *Tab_FPerson = nullptr;
    QTableWidget *SG_LPerson = nullptr;
    QTableWidget *SG_FPerson = nullptr;
    QStatusBar *StatusBar_Info = nullptr;
    TFrm_LPersonFilter *LFilter = nullptr;
    TFrm_FPersonFilter *FFilter = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool runList(TPersonList &list, const QString &statement, const QVariantList &binds);
    void showPage(TPersonList &list);
    void showDetail(TPersonList &list, QTableWidget *grid);
    void movePage(bool (TPersonList::*move)());
    QTableWidget *makeGrid(const TPersonList &list, QWidget *tab);

    TPersonList m_l{TPersonList::Domestic};
    TPersonList m_f{TPersonList::Foreign};
    QList<QLabel *> m_panels;
    bool m_shownOnce = false;
};
