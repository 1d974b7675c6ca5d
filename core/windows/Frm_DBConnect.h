// TFrm_DBConnect: the station's own database connection dialog.
//
// Edits the connection template DBConn of Config/Config.ini (section SysInfo, form in
// DbConnect.h). The start-up form opens it after "连接数据库失败,请配置数据库连接"; a set-up
// person fills in the server, saves and starts the program again.
//
// The database credential is not part of the template: it lives in the station identity
// store (Config/Station.ini) and is never shown here. It belongs to the server (host and
// port) of the template the dialog was opened with: testing or saving a template for any
// other server needs the credential typed into Edt_Credential, and saving then stores the
// typed credential with the new server. The stored one never travels to a server typed
// here. A PostgreSQL template is always
// written with "password=%s"; a password that someone typed into the ini file by hand is
// replaced by that slot on save. Options the dialog has no field for are kept, and any
// that look like a secret are kept without being shown.
//
// GUI thread; modal; created on the stack by its caller.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFrm_DBConnect : public QDialog
{
    Q_OBJECT
public:
    // exePath: program folder with its trailing separator; empty = TSysOper::GetExePath().
    explicit TFrm_DBConnect(const QString &exePath = QString(), QWidget *parent = nullptr);

    // The template the fields describe; "" with *error when a field cannot go into one.
    QString TemplateText(QString *error = nullptr) const;
    // Validates and writes DBConn; false with the reason (nothing written).
    bool SaveTemplate(QString *error = nullptr);
    // Opens a throw-away connection with the template and the credential: the typed one,
    // or the stored one when the server is the one it was stored for.
    bool TestConnection(QString *error = nullptr);
    // The credential that may go to the template's server; false with the reason when the
    // server changed and none was typed.
    bool CredentialFor(const QString &templateText, QString *credential, QString *error = nullptr) const;

    QString ConfigIniPath() const;

    QComboBox *Cbb_Driver;      // 0 PostgreSQL (QPSQL), 1 SQLite (QSQLITE)
    QLineEdit *Edt_Host;
    QLineEdit *Edt_Port;
    QLineEdit *Edt_DbName;
    QLineEdit *Edt_User;
    QLineEdit *Edt_File;        // SQLite database file, relative to the program folder
    QLineEdit *Edt_Options;     // further options, "key=value;key=value"
    QLineEdit *Edt_Credential;  // typed database credential (never filled from the store)
    QLabel *Lb_Credential;
    QPushButton *Btn_Test;
    QPushButton *Btn_Ok;
    QPushButton *Btn_Cancel;

private:
    void LoadTemplate();
    void UpdateFields();
    void Btn_TestClick();
    void Btn_OkClick();

    bool ServerChanged(const QString &templateText) const;

    QString m_exePath;
    QString m_storedHost;       // host and port of the template as loaded: the server the
    QString m_storedPort;       // stored credential belongs to ("" when there was none)
    QList<QPair<QString, QString>> m_hiddenOptions; // secrets kept as they were, not shown
};
