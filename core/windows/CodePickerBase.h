// TCodePickerBase: the drop-down list a form opens under a read-only edit to pick one row of a
// code table (regions: TFrm_RegionFilter; codes of one type: TFrm_CodeFilter). The chosen
// row's name goes into the edit; the form turns it back into a code when it saves.
//
// What every picker shares:
// - a borderless top-most tool window that does NOT grab the mouse or keyboard (it is not a
//   Qt::Popup): the alarm pop-ups and the rest of the desktop stay usable while it is open;
// - the whole list is loaded when it shows (every row fetched), and typing in the filter
//   edit narrows it on the client side: rows whose code, name or initial letters (columns
//   F_CODE, F_NAME, F_NAME_PY) contain the typed text, without regard to letter case;
// - the filter edit upper-cases what is typed and is aqua while it has the focus;
// - Enter or Down in the filter edit moves to the grid when rows are listed; Enter or a
//   double click in the grid picks the current row and closes; the wheel over the grid moves
//   the current row; Esc or 关闭 closes without a choice;
// - closing (hide) empties the filter, drops the list and clears IsShowing; the window is
//   hidden, not freed; when it had the keyboard, the keyboard goes back to the edit's form.
//
// Deriving a picker (see Frm_RegionFilter.h):
//
//   class TFrm_CodeFilter : public TCodePickerBase {
//   public:
//       explicit TFrm_CodeFilter(QWidget *parent = nullptr)
//           : TCodePickerBase(u"代码过滤"_s, QSize(472, 259), 66, parent) {}
//       QString CodeType;
//   protected:
//       QString ListStatement(QVariantList *binds) const override {
//           *binds << CodeType.trimmed();
//           return u"SELECT * FROM T_Code WHERE F_CodeType = ? Order by F_OrderId DESC,F_Code"_s;
//       }
//       QString QueryErrorHead() const override { return u"根据类型查询代码信息时出错,TFrm_CodeFilter->QueryCodeInfo中错误:"_s; }
//       QString SelectErrorHead() const override { return u"选择信息时失败,TFrm_CodeFilter->SelectCodeInfo中错误:"_s; }
//       void FormShow() override {                 // a picker with its own rule for showing
//           if (CodeType.isEmpty()) { Ed_QueryFilter->clear(); CloseQuery(); IsShowing = true; return; }
//           TCodePickerBase::FormShow();
//       }
//   };
//
// The owner creates one picker when it is created (a child of its window, so it goes with
// it), and opens it with ShowUnder(edit). The statement's values are bound. The list runs on
// the connection that SetConnection() names, by default the calling thread's connection of
// TDM_Main (OrvoManual passes its own). GUI thread only. No message box is ever shown; a
// failing query or choice writes its log line and leaves the picker open.
#pragma once

#include <QPointer>
#include <QSize>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSqlQueryModel;
class QTableView;

class TCodePickerBase : public QWidget
{
    Q_OBJECT
public:
    // caption: the window title; clientSize: the window at design width; codeWidth: the
    // width of the code column (the name column takes the rest).
    TCodePickerBase(const QString &caption, const QSize &clientSize, int codeWidth,
                    QWidget *parent = nullptr);
    ~TCodePickerBase() override;

    // The edit that receives the chosen name (not owned).
    QPointer<QLineEdit> TargetEdit;
    // True once a show has loaded the list; false after creation and after every close.
    bool IsShowing = false;

    // Where the list is read from (default: TDM_Main::instance()->database()).
    void SetConnection(std::function<QSqlDatabase()> connection);

    // Places the picker under the edit (width = edit width + 2, left = its screen x - 3,
    // top = the screen y of its bottom - 2), makes it the target and shows the picker.
    void ShowUnder(QLineEdit *edit);
    // Hiding the picker while it has the keyboard hands the keyboard back to the edit's form.
    void setVisible(bool visible) override;

    // Loads the whole list (the filter then applies to it). False (logged) on failure.
    bool QueryCodeInfo();
    // Writes F_NAME of the current row into TargetEdit. False (logged) when it cannot.
    bool SelectCodeInfo();
    // Rows listed now (after the filter); 0 when the list is not loaded.
    int RowCount() const;
    bool IsQueryOpen() const { return m_open; }
    // F_CODE / F_NAME of a listed row.
    QString CodeAt(int row) const;
    QString NameAt(int row) const;

    QFrame *Pnl_Query = nullptr;
    QLabel *Lb_Query = nullptr;
    QLineEdit *Ed_QueryFilter = nullptr;
    QPushButton *Btn_Close = nullptr;
    QTableView *DBGrid_Code = nullptr;

protected:
    // The statement of the whole list (with F_CODE, F_NAME, F_NAME_PY); bound values into
    // *binds.
    virtual QString ListStatement(QVariantList *binds) const = 0;
    // Log line heads of a failing list query and a failing choice.
    virtual QString QueryErrorHead() const = 0;
    virtual QString SelectErrorHead() const = 0;

    // On every show: empties the filter; without a target nothing more; else lays the
    // window out for its width, loads the list, focuses the filter, sets IsShowing.
    virtual void FormShow();
    // On every close.
    virtual void FormClose();
    void LayoutForWidth();
    void CloseQuery();

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void filterChanged(const QString &text);
    void pickCurrent();
    QString field(int row, const char *name) const;

    std::function<QSqlDatabase()> m_connection;
    QSqlQueryModel *m_model = nullptr;
    QSortFilterProxyModel *m_filter = nullptr;
    bool m_open = false;
    int m_codeWidth;
};
