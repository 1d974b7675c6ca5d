// TFrm_SystemConfig: "系统配置", the station's own settings: the gates' door-open slots and
// the fixed-open switch, the two alarm sounds, the face-compare switch and its slots.
//
// Opened by the main window's button 系统配置 (TFrm_Main::OpenModal): made for one showing
// and freed when it closes. It blocks only the main window (ModalForm), so the alarm pop-ups
// stay usable while it is open. GUI thread.
//
// Slots go to T_GATEWAY_CONFIG through TDoorConfigOper; the switches and sound names are
// configuration items (C0008, C0004, C0005) and the face-compare switch of T_CLIENTCONFIG.
// A change of the face-compare settings is announced to the gate web service (TUpdateConfig),
// one call per change; the window is disabled while the call runs and the event loop keeps
// running, so nothing else waits on the service. Door-open changes are not announced.
//
// Sound samples play on the process's one sound channel. A sample never replaces or stops
// an alarm sound: it is refused while anything plays, and stopping it leaves a sound of
// open alarm pop-ups alone.
//
// Tests: message boxes go through TVeskPublic's hooks; SelectSoundFileHook answers the file
// dialog; NotifyOptions shortens the limits of the service call.
#pragma once

#include "DataModuleRefs.h"
#include "SoapClient.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class TDM_Config;
class TDM_Main;

class TFrm_SystemConfig : public QDialog, private TDataModuleRefs
{
    Q_OBJECT
public:
    // main / config: the data modules (default: their process-wide instances).
    explicit TFrm_SystemConfig(QWidget *parent = nullptr, TDM_Main *main = nullptr,
                               TDM_Config *config = nullptr);
    ~TFrm_SystemConfig() override;

    // Answers the open-file dialog of the sound choice (tests): the chosen path, "" = cancel.
    static inline std::function<QString()> SelectSoundFileHook;

    // ---- own operations ---------------------------------------------------------------
    void ShowSoundFiles();
    QString SelectSoundFile();
    void PlaySound(QToolButton *button, const QString &file);
    void StopSound(QToolButton *button);
    bool CheckSoundFiles();
    void LoadZJList();
    void LoadConfigList();
    void LoadCompareTime();
    bool CheckConfigInfo();
    bool CheckCompareInfo();
    bool SaveDoorConfig();
    bool SaveCompareConfig();
    bool NotifyConfigChanged();

    // True while the gate web service is being called.
    bool IsNotifying() const { return m_notifying; }
    QString ZtrySoundName() const { return m_ztrySoundName; }
    QString OtherSoundName() const { return m_otherSoundName; }

    // Limits of the gate service call (default: TUpdateConfig's).
    Soap::CallOptions NotifyOptions;

    // ---- controls (public for the tests) ----------------------------------------------
    QTabWidget *PageControl = nullptr;
    // 闸机配置
    QComboBox *Cb_ZJList = nullptr;
    QLineEdit *MEd_StartTime = nullptr;
    QLineEdit *MEd_EndTime = nullptr;
    QLineEdit *Ed_OpenTime = nullptr;
    QPushButton *Btn_SaveZJ = nullptr;
    QTableWidget *Lv_ConfigList = nullptr;
    QPushButton *Btn_DeleteConfig = nullptr;
    QCheckBox *Cb_IsStart = nullptr;
    QPushButton *BitBtn2 = nullptr;
    // 报警声音配置
    QLineEdit *Ed_ZtrySound = nullptr;
    QToolButton *Sbt_PlayZtrySound = nullptr;
    QPushButton *Btn_ViewZtrySound = nullptr;
    QLineEdit *Ed_OtherSound = nullptr;
    QToolButton *Sbt_PlayOtherSound = nullptr;
    QPushButton *Btn_ViewOtherSound = nullptr;
    QPushButton *Btn_Save = nullptr;
    QPushButton *Btn_Cancel = nullptr;
    // 人脸识别配置
    QCheckBox *Chb_IsCompare = nullptr;
    QComboBox *Cb_FaceZJ = nullptr;
    QLineEdit *MEd_Face_StartTime = nullptr;
    QLineEdit *MEd_Face_EndTime = nullptr;
    QPushButton *Btn_AddTime = nullptr;
    QPushButton *Btn_DelTime = nullptr;
    QTableWidget *Lv_FaceList = nullptr;
    QPushButton *Btn_Face_Close = nullptr;

    QTimer *Timer_Play = nullptr;

public slots:
    void Btn_SaveZJClick();
    void Btn_DeleteConfigClick();
    void Cb_IsStartClick();
    void BitBtn2Click();
    void Btn_ViewZtrySoundClick();
    void Btn_ViewOtherSoundClick();
    void Sbt_PlayZtrySoundClick();
    void Sbt_PlayOtherSoundClick();
    void Timer_PlayTimer();
    void Btn_SaveClick();
    void Btn_CancelClick();
    void Chb_IsCompareClick();
    void Btn_AddTimeClick();
    void Btn_DelTimeClick();
    void Btn_Face_CloseClick();
    // Esc: the sound tab's 关 闭 from every tab.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct SlotInput;
    void FormShow();
    bool checkSlot(const SlotInput &in, bool withOpenTime);
    bool saveSlot(QComboBox *gateList, QLineEdit *start, QLineEdit *end, const QString &openTime,
                  const QString &configType);
    void loadSlots(QTableWidget *list, QPushButton *deleteButton, const QString &configType,
                   const QString &errorText);
    bool deleteSelectedSlot(QTableWidget *list, const QString &errorText);
    void browseSound(QLineEdit *edit, QToolButton *play, QString *name);
    void playClicked(QToolButton *button, QLineEdit *edit);
    bool saveSound(QLineEdit *edit, const QString &name, const QString &itemId,
                   const QString &copyFailed, const QString &storeFailed, QString *field);
    bool storeItem(const QString &itemId, const QString &value);
    void setPlayPicture(QToolButton *button, int picture);
    void enablePlayButtons();
    void stopSample();

    QString m_exePath;
    QString m_ztrySoundName;
    QString m_otherSoundName;
    bool m_samplePlaying = false;
    bool m_notifying = false;
};
