// TFrm_About: "关于系统", the program version and the supplier's service contacts.
//
// Opened modally by the main window (TMainSession::Sbt_AboutClick), GUI thread. The values
// come from TDM_Main::Version and the configuration items of TDM_Config, read each time the
// box is shown; the two site labels open their address in the browser.
#pragma once

#include "DataModuleRefs.h"

#include <QDialog>

class QLabel;
class TDM_Config;
class TDM_Main;

class TFrm_About : public QDialog, private TDataModuleRefs
{
    Q_OBJECT
public:
    // main / config: the data modules (default: their process-wide instances).
    explicit TFrm_About(QWidget *parent = nullptr, TDM_Main *main = nullptr, TDM_Config *config = nullptr);
    ~TFrm_About() override;

    QLabel *Img_About = nullptr;
    QLabel *Lb_Version = nullptr;
    QLabel *Lb_ServTel = nullptr;
    QLabel *Lb_ServQQ = nullptr;
    QLabel *Lb_CompanyStie = nullptr;
    QLabel *Lb_ServStie = nullptr;

public slots:
    void Lb_CompanyStieClick();
    void Lb_ServStieClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
