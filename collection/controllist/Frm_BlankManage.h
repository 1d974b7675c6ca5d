// TFrm_BlankManage: "重点人员管理", where an operator browses, filters, adds, changes and
// deletes the entries of the local control list and starts an import from a workbook.
//
// Opened by the main window's 临控管理 button, modal to the main window only (ModalForm), so
// the alarm pop-ups stay usable; created and freed by the routine that opens it. It owns a
// TBlankOper, the region picker (one TFrm_RegionFilter for both region edits, not grabbing
// the input) and the filter dialog TFrm_QueryBlank. GUI thread.
//
// Every typed value reaches SQL as a bound parameter: the list statement is kept together
// with its values (ListSQL / ListBinds) for every refresh.
//
// Region edits show names; saving turns a name back into a code. An entry whose region was
// shown unchanged keeps its stored code (a code without an exact row in T_REGION, or a name
// several regions share, would otherwise be lost or changed by the round trip).
//
// Hooks for tests: SetOpenFileHook answers the file dialog of the import, and
// SetImportRunner replaces running the import dialog.
#pragma once

#include "DataModuleRefs.h"

#include <QDialog>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTableView;
class QToolButton;
class TBlankOper;
class TDM_Config;
class TDM_Main;
class TFrm_ImportData;
class TFrm_QueryBlank;
class TFrm_RegionFilter;
class TQueryGrid;

class TFrm_BlankManage : public QDialog, private TDataModuleRefs
{
    Q_OBJECT
public:
    explicit TFrm_BlankManage(QWidget *parent = nullptr, TDM_Main *main = nullptr, TDM_Config *config = nullptr);
    ~TFrm_BlankManage() override;

    enum EditStates { Browse = 0, Adding = 1, Editing = 2 };
    int EditState = Browse;
    QString ListSQL;
    QVariantMap ListBinds;

    // "男" / "女" / "未说明" for F_Sex.
    static QString SexText(const QString &sex);

    void GetBlankList(const QString &sql, const QVariantMap &binds = QVariantMap());
    void ShowBlankInfo();
    void SetEditState();
    bool CheckBlankInfo();
    bool AddBlankInfo();
    bool ModifyBlankInfo();
    void SavePersonTypes();
    // Leaving the card number edit: sex and region from a valid number.
    void Ed_IDCardExit();
    // Opens the region picker under a region edit (force: also when it holds text).
    void OpenRegionPicker(QLineEdit *edit, bool force);

    // Rows listed, the current row, a field of it.
    int RowCount() const;
    int CurrentRow() const;
    void SetCurrentRow(int row);
    QString CurrentField(const QString &name) const;

    TBlankOper *Oper() const { return m_oper.get(); }
    TFrm_RegionFilter *RegionPicker() const { return m_picker; }
    TFrm_QueryBlank *QueryDialog() const { return m_query; }

    // Test hooks (unset: the real file dialog / the modal import dialog).
    using OpenFileHook = std::function<QString()>;
    static void SetOpenFileHook(OpenFileHook hook);
    using ImportRunner = std::function<void(TFrm_ImportData &dialog)>;
    static void SetImportRunner(ImportRunner runner);
    // Runs the filter dialog (test hook: replaces the modal run; return Confirmed).
    using QueryRunner = std::function<void(TFrm_QueryBlank &dialog)>;
    static void SetQueryRunner(QueryRunner runner);

    QToolButton *Tbt_Query = nullptr;
    QToolButton *Tbt_ImportExcel = nullptr;
    QAction *Act_ImportExcel = nullptr; // the tool bar's action of Tbt_ImportExcel
    QToolButton *Tbt_Add = nullptr;
    QToolButton *Tbt_Edit = nullptr;
    QToolButton *Tbt_Delete = nullptr;
    QToolButton *Tbt_Save = nullptr;
    QToolButton *Tbt_Cancel = nullptr;
    QToolButton *Tbt_Close = nullptr;
    QComboBox *Cb_PersonType = nullptr;
    QLineEdit *Ed_Name = nullptr;
    QLineEdit *Ed_IDCard = nullptr;
    QRadioButton *Rbt_Nan = nullptr;
    QRadioButton *Rbt_Nv = nullptr;
    QLineEdit *Ed_Region = nullptr;
    QLineEdit *Ed_RegionAddress = nullptr;
    QLineEdit *Ed_NowRegion = nullptr;
    QLineEdit *Ed_NowAddress = nullptr;
    QPlainTextEdit *Me_AQJJ = nullptr;
    QPlainTextEdit *Me_Note = nullptr;
    QTableView *DBGrid_List = nullptr;
    QLabel *StatusPanel = nullptr;

public slots:
    void Tbt_QueryClick();
    void Tbt_AddClick();
    void Tbt_EditClick();
    void Tbt_DeleteClick();
    void Tbt_SaveClick();
    void Tbt_CancelClick();
    void Tbt_ImportExcelClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadPersonTypes();
    QString regionCodeFor(const QLineEdit *edit, const QString &shownName, const QString &storedField) const;
    bool buildInfo(struct TBlankInfo &info, const QString &id);
    void closePicker();

    std::unique_ptr<TBlankOper> m_oper;
    TQueryGrid *m_grid = nullptr;
    TFrm_RegionFilter *m_picker = nullptr;
    TFrm_QueryBlank *m_query = nullptr;
    QString m_shownRegion;      // the names ShowBlankInfo put into the region edits
    QString m_shownNowRegion;
    bool m_showing = false;
};
