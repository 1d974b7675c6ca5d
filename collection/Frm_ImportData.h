// TFrm_ImportData: "导入临控人员数据", the small dialog that runs one import of the local
// control list from a workbook and reports it.
//
// The opener (the local control list form) creates it, sets FileName and Overwrite and runs
// it modal to its own window (ModalForm::Exec), so the alarm pop-ups stay usable meanwhile.
// One second after creation it imports (TBlankOper::ImportExcel, the label showing the row
// being read while the window keeps painting), shows the summary or the error and closes
// itself. It has no control to close it, and Esc or the window's close do nothing while it
// is open. GUI thread.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTimer;

class TFrm_ImportData : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_ImportData(QWidget *parent = nullptr);
    ~TFrm_ImportData() override;

    QString FileName;        // the workbook
    bool Overwrite = false;  // update entries whose card number is already stored

    // The summary of a completed import, as logged and shown.
    static QString Summary(int total, int imported, int failed, int repeated, int invalid);

    // The import itself (the timer calls it once); closes the dialog at the end.
    void ImportData();
    // The result of the last import (-1, 0, 1; -2 when the store could not be made).
    int LastResult() const { return m_result; }

    QLabel *Lb_Info = nullptr;
    QTimer *Timer = nullptr;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void TimerTimer();

    bool m_done = false;
    int m_result = 0;
};
