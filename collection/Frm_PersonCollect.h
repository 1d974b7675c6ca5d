// TFrm_PersonCollect ("人员采集窗体"): the station's working surface during collection.
//
// The main window creates it once after the first login as a child of its panel Pnl_Main,
// puts it into that panel's layout and shows it; it lives as long as the main window. On
// show it registers its message window in TDM_Main::CollectFormHandle: the reader thread
// and the main window reach it only through window messages sent to that handle
// (WM_CARD_READ ... WM_READER_READING from the reader thread; WM_COLLECT_RESTART_READER,
// WM_COLLECT_REFRESH_LISTS, WM_COLLECT_REFRESH_HIGHRISK from the main window). All its
// handlers run on the GUI thread.
//
// It starts the reader thread (TReadIDThread) and shows each card read; the person is stored,
// counted and compared on the storing thread (TCardSave), and when its answer comes the form
// shows it and plays the success or failure sound. The reader reads the next card only
// after that answer. No statement runs on the window's thread for a card. StopReading() (the main window: WM_COLLECT_STOP_READER) stops
// reading; the form shows the restart button once the thread has ended.
//
// The form owns its reader thread: it starts it, stops it, frees it once it has ended, and
// alone keeps TDM_Main::IsReading (reading asked for and not given up) and ReaderRunning (a
// reader of the form holds the port) for the others to read.
//
// Closing the form (close()) frees it; deleting it is fine too. Let it go before the data
// modules. At the program's exit StopReader(ms) ends the reader (reading stopped, blocking
// sends aborted, then a bounded wait — in that order, so the GUI never waits on a reader
// that waits on the GUI); a form deleted earlier asks a reader still in its round to stop
// and gives it up to that round's end, when it frees itself.
#pragma once

#include "CardInfo.h"
#include "WinMessage.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>

class TBackgroundQuery;
class TCardSave;
struct TCardOutcome;

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class TReadIDThread;

class TFrm_PersonCollect : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_PersonCollect(QWidget *parent = nullptr);
    ~TFrm_PersonCollect() override;

    // The form's message window (also in TDM_Main::CollectFormHandle while shown).
    Win::HWND Handle() const { return m_window.handle(); }

    // The window procedure: the reader and main-window messages; any other gives 0.
    Win::LRESULT WndProc(uint msg, Win::WPARAM wParam, Win::LPARAM lParam);

    // ---- operations ---------------------------------------------------------------------
    void StartReader();
    // Stops reading after the round in progress; does not wait.
    void StopReading();
    // The program's exit: stops reading and waits up to msecs for the reader thread to end.
    // True when none runs any more.
    bool StopReader(int msecs);
    // Whether a reader thread of this form is still running.
    bool ReaderThreadRunning() const;
    // The reader thread the form holds (nullptr once it has ended), for tests to watch.
    TReadIDThread *ReaderThread() const { return m_reader.get(); }
    void BindCardTypes();
    void LoadBackground();
    void ClearForm();
    bool GetCardInfo();
    // What became of a card read: stored (and counted); when not, whether the person may be
    // in the database all the same; whether a watch-list check could not run.
    struct SaveResult {
        bool stored = false;
        bool maybeStored = false;
        bool compareFailed = false;
    };
    // Hands the card shown to the storing thread (TCardSave); its answer comes back as
    // cardSaved() after the form has shown it. False when it could not be handed over (the
    // answer has then been shown already).
    bool SaveLocalInfo();
    // A card handed over and not answered yet.
    bool CardSaving() const { return m_saving; }
    // The status texts of a store that may have gone through and of a comparison that could
    // not run.
    static QString MaybeStoredText();
    static QString CompareFailedText();
    void StatPersonInfo();
    void StatNotUploadPerson();
    // The collected counts of today and in all, counted off the window's thread.
    void StatCollected();
    // A stored card: the stored-person count shown goes up by one at once.
    void CountStoredCard();
    // A stored card: the collected counts of today and in all go up by one at once.
    void CountCollectedCard();
    // The list dates at once; the list counts (and the stored-person count above) are counted
    // off the window's thread and shown when they arrive.
    void ShowCompareLibInfo();
    void ShowHighRiskLabels();
    void StatHighRiskAlarm();

    // The card record handed to the running reader thread.
    std::shared_ptr<TCardInfo> CardInfo() const { return m_card; }

    // ---- controls (read by the tests as the operator would) ------------------------------
    QLabel *Lb_Title = nullptr;
    QComboBox *Cb_LCardType = nullptr;
    QLineEdit *Ed_LIDCard = nullptr;
    QLineEdit *Ed_Name = nullptr;
    QRadioButton *Rbt_LNan = nullptr;
    QRadioButton *Rbt_LNv = nullptr;
    QLineEdit *MEd_LBirthDay = nullptr;
    QLineEdit *Ed_Nation = nullptr;
    QLineEdit *Ed_Region = nullptr;
    QPlainTextEdit *ME_Address = nullptr;
    QLabel *Lb_LSaveTip = nullptr;

    QLabel *Img_Back = nullptr;
    QLabel *Img_LPhoto = nullptr;
    QLabel *Lb_Name = nullptr;
    QLabel *Lb_Sex = nullptr;
    QLabel *Lb_Nation = nullptr;
    QLabel *Lb_Year = nullptr;
    QLabel *Lb_Month = nullptr;
    QLabel *Lb_Day = nullptr;
    QLabel *Lb_Address = nullptr;
    QLabel *Lb_IDCard = nullptr;
    QLabel *Lb_ErrorTip = nullptr;
    QLabel *Lb_Info = nullptr;
    QPushButton *Btn_Rdz = nullptr;

    QLabel *Lb_ServerTel = nullptr;
    QLabel *Lb_CountPerson = nullptr;
    QLabel *Lb_DayCountPerson = nullptr;
    QLabel *Lb_NotUploadPerson = nullptr;
    QLabel *Lb_WZXH = nullptr;
    QLabel *Lb_WZQ = nullptr;
    QLabel *Lb_WZNUM = nullptr;
    QLabel *Lb_WZH = nullptr;

    QLabel *LB_TFRQ = nullptr;
    QLabel *Lb_QBTFRQ = nullptr;
    QLabel *Lb_TFNUM = nullptr;
    QLabel *Lb_BKRQ = nullptr;
    QLabel *Lb_BKNum = nullptr;
    QLabel *Lb_SKNUM = nullptr;
    QLabel *LB_SDNUM = nullptr;
    QLabel *Lb_BKRYNUM = nullptr;
    QLabel *LB_SFNUM = nullptr;
    QLabel *Lb_JSBNUM = nullptr;
    QLabel *Lb_SWNUM = nullptr;
    QLabel *LB_SQNUM = nullptr;
    QLabel *Lb_SBNUM = nullptr;

    QPlainTextEdit *Me_Tip = nullptr;
    QTimer *Timer_Stat = nullptr;

signals:
    // A card's answer, after the form has shown it and played its sound.
    void cardSaved(const TFrm_PersonCollect::SaveResult &result);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void Btn_RdzClick();
    void Timer_StatTimer();
    void Ed_LIDCardKeyDown();
    void Ed_RegionExit();
    void ReaderThreadEnded(TReadIDThread *thread);
    // A card read: shown and handed over for storing; true when its answer is to come.
    bool OnCardRead();
    void ShowSaveResult(const SaveResult &result);
    void savedAnswer(const TCardOutcome &outcome);
    TCardSave *cardSave();
    void setInfo(const QString &text);
    void setErrorTip(const QString &text);
    void buildLayout();
    TBackgroundQuery *counts();
    // The fugitive count, then the ten surveillance counts by type (absent when they failed).
    void ShowListCounts(const QVariantList &figures);

    Win::MessageWindow m_window;
    std::shared_ptr<TCardInfo> m_card;
    std::unique_ptr<TReadIDThread> m_reader;   // until the next start after its end
    // A restart asked for while the previous thread was still ending: the new thread
    // starts as soon as the old one has released the port.
    bool m_restartPending = false;
    // The counters over the person stores and the watch lists, counted off this thread.
    TBackgroundQuery *m_counts = nullptr;
    // The card's storing and comparing, on a thread of its own.
    TCardSave *m_cardSave = nullptr;
    bool m_saving = false;
    quint64 m_cardsAnswered = 0;
    // The card shown: its own region code, and whether the reader could not look its name
    // up (the store asks again).
    QString m_regionCode;
    bool m_regionNameFailed = false;
};
