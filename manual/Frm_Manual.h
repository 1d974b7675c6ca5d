// TFrm_Manual: the main and only window of OrvoManual, the manual entry terminal.
//
// Page 0 enters domestic persons (card type and number; ID numbers are analysed and
// checked, and can be looked up in the resident-population register), page 1 foreign
// persons. Earlier records of the same card fill the fields. A saved domestic person is
// stored with letter "M" and compared with the watch lists (the station's polling thread
// then raises the pop-up of a hit); a foreign person is stored with letter "F". Every save
// counts in T_PersonStat, and the panel shows today's entries of this terminal. The checks
// and the saving are TManualEntry's (ManualEntry.h): the form copies its fields into a
// plain record, shows what comes back and moves the focus.
//
// The shell's part: FormCreate() reads the run parameters, connects, loads the items and
// sets the form up (false: the box has been shown and the program ends); the first show
// places the window and registers it with the station (WM_MANUAL_REGISTER, answered by
// WM_MANUAL_REPLY while the send waits). The window answers WM_BRING_TO_FRONT from a second
// start through the message layer (window class "TFrm_Manual").
//
// Boxes go through TVeskPublic (tests answer them there). GUI thread; created by main()
// after Manual::TDM_Main and living until the program ends.
#pragma once

#include "WinMessage.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class TCodePickerBase;
struct TManualCheck;
struct TManualForeignPerson;
struct TManualLocalPerson;

class TFrm_Manual : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_Manual(QWidget *parent = nullptr);
    ~TFrm_Manual() override;

    static QString Caption();         // "Orvo-手工采集终端"
    static QString WindowClass();     // "TFrm_Manual"

    // The start of the form; words: the command line without the program. False when the
    // program has to end (its box has been shown).
    bool FormCreate(const QStringList &words);
    // Reads the ten words into the data module; false without a word or with a first word
    // that is not a whole number (logged).
    bool ReadRunParameters(const QStringList &words);
    void SetDateFormat();

    Win::HWND Handle() const;

    // What the shell runs when the database cannot be reached: the connection dialog
    // (tests replace it).
    static void SetDBConnectOpener(std::function<void(const QString &exePath)> opener);

    // ---- the form's operations ----
    void LoadCardTypes();
    void SetPageState();
    void ClearLocalInfo();
    bool CheckLocalInfo();
    bool CheckForeignInfo();
    bool SaveLocalInfo();
    bool SaveForeignInfo();
    void FillLocalHistory(const QString &cardType, const QString &cardNum);
    void FillForeignHistory(const QString &cardType, const QString &cardNum);
    void FillFromIDCard();
    void StatPersonInfo();
    bool QueryCKPersonInfo();

    // Handlers the controls run (public for the tests, which press them like the operator).
    void Btn_LSaveClick();
    void Btn_LClearClick();
    void Btn_FSaveClick();
    void Btn_FClearClick();
    void Sbt_ValidateClick();
    void Ed_LIDCardEnter();   // Enter on the domestic number
    void Ed_FCardNumEnter();  // Enter on the foreign number
    void Chb_TopShowClick();

    // Controls.
    QTabWidget *Page_Person = nullptr;
    QWidget *Tab_LPerson = nullptr;
    QWidget *TabSheet2 = nullptr;
    QComboBox *Cb_LCardType = nullptr;
    QLineEdit *Ed_LIDCard = nullptr;
    QPushButton *Sbt_Validate = nullptr;
    QLineEdit *Ed_Name = nullptr;
    QLineEdit *MEd_LBirthDay = nullptr;
    QDateEdit *Dtp_LBirthDay = nullptr;
    QLineEdit *Ed_Nation = nullptr;
    QLineEdit *Ed_Region = nullptr;
    QPlainTextEdit *ME_Address = nullptr;
    QRadioButton *Rbt_LNan = nullptr;
    QRadioButton *Rbt_LNv = nullptr;
    QLabel *Img_Card = nullptr;
    QPushButton *Btn_LSave = nullptr;
    QPushButton *Btn_LClear = nullptr;
    QLabel *Lb_LSaveTip = nullptr;

    QComboBox *Cb_FCardType = nullptr;
    QLineEdit *Ed_FCardNum = nullptr;
    QLineEdit *Ed_SurName = nullptr;
    QLineEdit *Ed_EngName = nullptr;
    QLineEdit *Ed_Nationality = nullptr;
    QLineEdit *MEd_FBirthDay = nullptr;
    QDateEdit *DTP_FBirthDay = nullptr;
    QRadioButton *Rbt_FNan = nullptr;
    QRadioButton *Rbt_FNv = nullptr;
    QPushButton *Btn_FSave = nullptr;
    QPushButton *Btn_FClear = nullptr;
    QLabel *Lb_FSaveTip = nullptr;

    QLabel *Lb_DayCountPerson = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusUser = nullptr;
    QLabel *StatusTel = nullptr;
    QCheckBox *Chb_TopShow = nullptr;

    // The pickers the form opens under Ed_Nation / Ed_Nationality and Ed_Region.
    TCodePickerBase *CodePicker() const { return m_codePicker; }
    TCodePickerBase *RegionPicker() const { return m_regionPicker; }

    // The text of a birth-date edit with its blanks ("____-__-__" when empty).
    static QString MaskedText(const QLineEdit *edit);
    static bool IsBlankDate(const QLineEdit *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Win::LRESULT WndProc(uint msg, Win::WPARAM wParam, Win::LPARAM lParam);
    void buildUi();
    void FormShow();
    void sendRegistration();
    void setTopMost(bool on);
    void placeWindow();
    bool handleKey(QObject *watched, int key, Qt::KeyboardModifiers modifiers);
    // The focus moved to a field of the form, or away from one (not a window switch).
    void fieldEntered(QObject *watched);
    void fieldLeft(QObject *watched);
    void switchPage(int page);
    void openPicker(QLineEdit *edit, bool evenWithText);
    void closePickers();
    void Ed_LIDCardChange();
    void Ed_RegionExit();
    bool foreignKeyAllowed(const QString &text) const;
    // The save tip after a save, or the failure box (the last save's own when it has one).
    void saveAndTell(bool saved, QLabel *tip, const QString &shown, const QString &failure);
    void setSex(QRadioButton *man, QRadioButton *woman, const QString &code);
    static QString checkedSex(const QRadioButton *man, const QRadioButton *woman);
    static void uncheck(QRadioButton *a, QRadioButton *b);
    QString localCardCode() const;
    // The pages as plain records, and back: only what a check completed is written.
    TManualLocalPerson localPerson() const;
    void showLocalPerson(const TManualLocalPerson &person);
    TManualForeignPerson foreignPerson() const;
    // A refused check: its warning, the focus on its field (of the foreign page when
    // foreign). True when the check passed.
    bool tell(const TManualCheck &check, bool foreign);

    std::unique_ptr<Win::MessageWindow> m_window;
    TCodePickerBase *m_codePicker = nullptr;
    TCodePickerBase *m_regionPicker = nullptr;
    QTimer *m_saveTimer = nullptr;
    bool m_shown = false;
    bool m_placing = false;
    // Why the last SaveLocalInfo / SaveForeignInfo stored nothing, when the page's failure box
    // would not say it (the database did not answer); "" otherwise.
    QString m_saveFailure;
};
