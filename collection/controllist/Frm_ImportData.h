// TFrm_ImportData: "导入临控人员数据", the small dialog that runs one import of the local
// control list from a workbook and reports it.
//
// The opener (the local control list form) creates it, sets FileName and Overwrite and runs
// it modal to its own window (ModalForm::Exec), so the alarm pop-ups stay usable meanwhile.
// One second after creation it starts the import on its worker thread (TBlankImportThread,
// with the thread's own connection): reading a large workbook and storing its rows take
// seconds, and the window must go on painting. The label shows the progress the import
// tells; 停止导入 (or Esc, or closing the window) asks the import to stop: the read of the
// workbook ends at once, the storing after its current batch (a few tens of milliseconds),
// the rows stored so far staying. When the thread has ended the dialog shows the summary
// (saying the import was stopped, or that it stopped because the database did not answer)
// or the error and closes itself.
//
// The dialog owns the thread: destroying it while the import runs asks it to stop and waits
// for it (well under a tenth of a second).
#pragma once

#include <QDialog>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

#include "ThreadConnection.h"

class QLabel;
class QPushButton;
class QTimer;
class TBlankOper;

// One import on a thread of its own ("BlankImportThread"), on its own connection, opened
// and closed in run(). The store is made by the dialog in the GUI thread and used here only.
class TBlankImportThread : public QThread
{
    Q_OBJECT
public:
    TBlankImportThread(TBlankOper *oper, const QString &fileName, bool overwrite, QObject *parent = nullptr);
    ~TBlankImportThread() override;

    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }
    // ImportExcel's result once the thread has ended (0 when it could not connect).
    int result() const { return m_result; }

signals:
    // The progress text, from the running thread (queued to the dialog).
    void progress(const QString &text);

protected:
    void run() override;

private:
    TBlankOper *m_oper;
    QString m_fileName;
    bool m_overwrite;
    TThreadConnection::Source m_source;   // read in the creating (GUI) thread
    std::atomic_bool m_stop {false};
    int m_result = 0;
};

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
    // The same for an import stopped on request.
    static QString StoppedSummary(int total, int imported, int failed, int repeated, int invalid);
    // The same for an import stopped because the database did not answer.
    static QString NoAnswerSummary(int total, int imported, int failed, int repeated, int invalid);

    // Starts the import (the timer calls it once); the dialog reports and closes itself when
    // the import has ended.
    void ImportData();
    // Asks a pending or running import to stop.
    void StopImport();
    // The import is started and has not yet ended.
    bool Running() const;
    // The result of the last import (-1, 0, 1, TBlankOper::ImportStopped,
    // TBlankOper::ImportDatabaseGone; -2 when the store could not be made; -3 while none has
    // ended).
    int LastResult() const { return m_result; }

    QLabel *Lb_Info = nullptr;
    QPushButton *Btn_Stop = nullptr;
    QTimer *Timer = nullptr;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void TimerTimer();
    void importEnded();

    std::unique_ptr<TBlankOper> m_oper;
    TBlankImportThread *m_thread = nullptr;
    bool m_stopAsked = false;
    bool m_done = false;
    int m_result = -3;
};
