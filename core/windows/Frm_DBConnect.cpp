/*
 * Implements the connection dialog. LoadTemplate splits the DBConn template of Config/Config.ini
 * into the driver choice, the named fields, the free options edit and a hidden list of
 * secret-looking options, and remembers the loaded server's host and port. TemplateText rebuilds a
 * template from the fields in a fixed order and validates it, and CredentialFor decides which
 * credential may go with it by comparing its server with the remembered one. Test and OK both go
 * through these two: the test opens and closes a named throw-away connection, while OK stores a
 * typed credential in the identity store and then writes the template to the ini.
 */
#include "Frm_DBConnect.h"

#include "DbConnect.h"
#include "StationIdentity.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"SysInfo"_s;
const QString kKey = u"DBConn"_s;
// The connection name of the test; it is closed right after every attempt, so repeated tests reuse
// the name.
const QString kTestConnection = u"DBConnect_Test"_s;

// Keys the dialog has a field for.
bool isFieldKey(const QString &key)
{
    // TemplateText refuses these keys in the free options, so each can only come from its own
    // field; password is among them, which keeps a typed password out of the template.
    return key == u"host" || key == u"port" || key == u"dbname" || key == u"database"
        || key == u"user" || key == u"password";
}

bool looksSecret(const QString &key, const QString &value)
{
    // These are case-sensitive substring matches on the key, so sslkey or passfile count, as does
    // any value holding the slot marker. LoadTemplate keeps such options in m_hiddenOptions
    // instead of showing them.
    return value.contains(u"%s"_s) || key.contains(u"pass") || key.contains(u"pwd")
        || key.contains(u"secret") || key.contains(u"key");
}

// A value that would break the template apart or add a credential slot.
bool badValue(const QString &value)
{
    return value.contains(u';') || value.contains(u"%s"_s) || value.contains(u'\r')
        || value.contains(u'\n');
}

} // namespace

TFrm_DBConnect::TFrm_DBConnect(const QString &exePath, QWidget *parent)
    : QDialog(parent),
      m_exePath(exePath.isEmpty() ? TSysOper::GetExePath() : exePath)
{
    // ConfigIniPath and the identity path are built by appending to m_exePath, so it needs the
    // trailing separator.
    if (!m_exePath.isEmpty() && !m_exePath.endsWith(u'/'))
        m_exePath += u'/';
    setWindowTitle(u"数据库连接配置"_s);

    Cbb_Driver = new QComboBox(this);
    Cbb_Driver->addItem(u"PostgreSQL 数据库服务器"_s, u"QPSQL"_s);
    Cbb_Driver->addItem(u"SQLite 本机数据库文件"_s, u"QSQLITE"_s);
    Edt_Host = new QLineEdit(this);
    Edt_Port = new QLineEdit(this);
    Edt_DbName = new QLineEdit(this);
    Edt_User = new QLineEdit(this);
    Edt_File = new QLineEdit(this);
    Edt_Options = new QLineEdit(this);
    Edt_Options->setPlaceholderText(u"参数=值;参数=值"_s);
    Edt_Credential = new QLineEdit(this);
    Edt_Credential->setEchoMode(QLineEdit::Password);
    Edt_Credential->setPlaceholderText(u"服务器未改变时可不填"_s);
    Lb_Credential = new QLabel(u"数据库口令取自本机身份信息,不在此处显示;更换服务器时请输入新服务器的口令。"_s, this);
    Lb_Credential->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(u"数据库类型:"_s, Cbb_Driver);
    form->addRow(u"服务器地址:"_s, Edt_Host);
    form->addRow(u"端口:"_s, Edt_Port);
    form->addRow(u"数据库名:"_s, Edt_DbName);
    form->addRow(u"用户名:"_s, Edt_User);
    form->addRow(u"数据库文件:"_s, Edt_File);
    form->addRow(u"其他参数:"_s, Edt_Options);
    form->addRow(u"数据库口令:"_s, Edt_Credential);
    form->addRow(Lb_Credential);

    Btn_Test = new QPushButton(u"测试连接"_s, this);
    Btn_Ok = new QPushButton(u"确定"_s, this);
    Btn_Cancel = new QPushButton(u"取消"_s, this);
    Btn_Ok->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Btn_Test);
    buttons->addStretch();
    buttons->addWidget(Btn_Ok);
    buttons->addWidget(Btn_Cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(Cbb_Driver, &QComboBox::currentIndexChanged, this, [this] { UpdateFields(); });
    connect(Btn_Test, &QPushButton::clicked, this, [this] { Btn_TestClick(); });
    connect(Btn_Ok, &QPushButton::clicked, this, [this] { Btn_OkClick(); });
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Loaded last, once every field exists; a driver change it makes also runs UpdateFields
    // through the connection above.
    LoadTemplate();
}

QString TFrm_DBConnect::ConfigIniPath() const
{
    return m_exePath + u"Config/Config.ini"_s;
}

void TFrm_DBConnect::LoadTemplate()
{
    const QString text = TFileOper::ReadIniFile(ConfigIniPath(), kSection, kKey);
    DbConnect::Template tpl;
    if (!DbConnect::parseTemplate(text, &tpl)) {
        // Nothing usable yet: offer the site server with the usual port.
        Cbb_Driver->setCurrentIndex(0);
        Edt_Port->setText(u"5432"_s);
        // Setting index 0 when it is already 0 emits no change, so the fields are set explicitly.
        // The stored host stays empty, so saving will require a typed credential.
        UpdateFields();
        return;
    }
    Cbb_Driver->setCurrentIndex(tpl.driver == u"QSQLITE"_s ? 1 : 0);
    // Only a PostgreSQL template names a server whose credential is stored. For SQLite both values
    // stay empty, so switching to a server always asks for a credential.
    if (tpl.driver == u"QPSQL"_s) {
        m_storedHost = tpl.value(u"host"_s);
        m_storedPort = tpl.value(u"port"_s);
    }
    QStringList extra;
    // Options are walked in stored order, and a later duplicate key overwrites its field. database
    // goes to the file field for SQLite and to the name field otherwise; the rest is split into
    // hidden secrets and the visible options text, joined with ';'.
    for (const auto &[key, value] : std::as_const(tpl.options)) {
        if (key == u"host")
            Edt_Host->setText(value);
        else if (key == u"port")
            Edt_Port->setText(value);
        else if (key == u"dbname")
            Edt_DbName->setText(value);
        else if (key == u"database")
            (tpl.driver == u"QSQLITE"_s ? Edt_File : Edt_DbName)->setText(value);
        else if (key == u"user")
            Edt_User->setText(value);
        else if (key == u"password")
            continue; // always the credential slot when written here
        else if (looksSecret(key, value))
            m_hiddenOptions.append({key, value});
        else
            extra << key + u'=' + value;
    }
    Edt_Options->setText(extra.join(u';'));
    UpdateFields();
}

void TFrm_DBConnect::UpdateFields()
{
    // Index 0 is the server driver: its five fields are enabled, the file field is disabled, and
    // the credential note is shown only then.
    const bool server = Cbb_Driver->currentIndex() == 0;
    for (QLineEdit *e : {Edt_Host, Edt_Port, Edt_DbName, Edt_User, Edt_Credential})
        e->setEnabled(server);
    Edt_File->setEnabled(!server);
    Lb_Credential->setVisible(server);
}

QString TFrm_DBConnect::TemplateText(QString *error) const
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    const bool server = Cbb_Driver->currentIndex() == 0;
    // Fields are emitted in a fixed order: the driver, the non-empty named fields, the credential
    // slot (server only), the free options, then the hidden options unchanged. For example, host
    // db1, port 5432, user orvo, an empty name and options sslmode=require give
    // QPSQL;host=db1;port=5432;user=orvo;password=%s;sslmode=require.
    QStringList fields{server ? u"QPSQL"_s : u"QSQLITE"_s};
    auto add = [&fields](const QString &key, const QString &value) {
        if (!value.isEmpty())
            fields << key + u'=' + value;
    };
    const QList<QPair<QString, QLineEdit *>> named =
        server ? QList<QPair<QString, QLineEdit *>>{{u"host"_s, Edt_Host}, {u"port"_s, Edt_Port},
                                                     {u"dbname"_s, Edt_DbName}, {u"user"_s, Edt_User}}
               : QList<QPair<QString, QLineEdit *>>{{u"database"_s, Edt_File}};
    for (const auto &[key, edit] : named) {
        const QString value = edit->text().trimmed();
        // A ';' inside a value would split it into another field, and a %s would add a second
        // credential slot.
        if (badValue(value))
            return fail(u"连接参数中不能含有分号、换行或%s"_s);
        add(key, value);
    }
    if (server)
        fields << u"password=%s"_s;
    // Empty pieces from ';;' or a trailing ';' are skipped, and a piece with nothing before its
    // '=' (eq of 0 or -1) is refused.
    const QStringList extra = Edt_Options->text().split(u';', Qt::SkipEmptyParts);
    for (const QString &option : extra) {
        const QString field = option.trimmed();
        const qsizetype eq = field.indexOf(u'=');
        if (field.isEmpty())
            continue;
        if (eq <= 0 || field.contains(u"%s"_s) || field.contains(u'\r') || field.contains(u'\n'))
            return fail(u"其他参数应写成 参数=值,以分号分隔"_s);
        // The key is lowered before the check, so HOST=x is refused like host=x, and it is written
        // lowered; the value keeps its case.
        const QString key = field.left(eq).trimmed().toLower();
        if (isFieldKey(key))
            return fail(u"参数\"%1\"请在对应的输入框中填写"_s.arg(key));
        fields << key + u'=' + field.mid(eq + 1).trimmed();
    }
    for (const auto &[key, value] : m_hiddenOptions)
        fields << key + u'=' + value;

    const QString text = fields.join(u';');
    QString why;
    if (!DbConnect::isValidTemplate(text, &why))
        return fail(server || !Edt_File->text().trimmed().isEmpty() ? why : u"请填写数据库文件"_s);
    return text;
}

bool TFrm_DBConnect::ServerChanged(const QString &templateText) const
{
    DbConnect::Template tpl;
    // A template that cannot be parsed counts as a change, as does an empty stored host, so a
    // credential must be typed whenever the loaded template named no server.
    if (!DbConnect::parseTemplate(templateText, &tpl))
        return true;
    // hostaddr would name the server as well: it counts as a change.
    return tpl.value(u"host"_s) != m_storedHost || tpl.value(u"port"_s) != m_storedPort
        || !tpl.value(u"hostaddr"_s).isEmpty() || m_storedHost.isEmpty();
}

bool TFrm_DBConnect::CredentialFor(const QString &templateText, QString *credential, QString *error) const
{
    credential->clear();
    if (DbConnect::backendOfTemplate(templateText) != DbConnect::Backend::PostgreSQL)
        return true; // an SQLite file takes no credential
    // A typed credential wins even when the server is unchanged.
    if (!Edt_Credential->text().isEmpty()) {
        *credential = Edt_Credential->text();
        return true;
    }
    if (ServerChanged(templateText)) {
        if (error)
            *error = u"数据库服务器已更改,请输入该服务器的数据库口令"_s;
        return false;
    }
    TStationIdentity identity;
    // A station without its identity can still try a trust login.
    StationIdentityStore::read(StationIdentityStore::defaultPath(m_exePath), &identity);
    *credential = identity.DBCredential;
    return true;
}

bool TFrm_DBConnect::SaveTemplate(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QString why;
    const QString text = TemplateText(&why);
    // An empty text means TemplateText failed, and why already holds its reason.
    if (text.isEmpty())
        return fail(why);
    QString credential;
    if (!CredentialFor(text, &credential, &why))
        return fail(why);
    // A typed credential is stored with the template, so that the program never pairs the
    // new server with the old credential.
    const bool typed = DbConnect::backendOfTemplate(text) == DbConnect::Backend::PostgreSQL
                       && !Edt_Credential->text().isEmpty();
    // The credential is written before the ini; when that write fails, DBConn is left as it was.
    if (typed && !StationIdentityStore::writeDBCredential(StationIdentityStore::defaultPath(m_exePath),
                                                          credential, &why))
        return fail(why);
    if (!TFileOper::WriteIniFile(ConfigIniPath(), kSection, kKey, text))
        return fail(u"无法写入"_s + ConfigIniPath());
    // The log line carries the masked form of the template, not the text itself.
    TFileOper::WriteLog(u"数据库连接配置已修改:"_s + DbConnect::maskedTemplate(text));
    return true;
}

bool TFrm_DBConnect::TestConnection(QString *error)
{
    QString why;
    const QString text = TemplateText(&why);
    bool ok = false;
    QString credential;
    // A template or credential failure skips the open, with why already holding the reason.
    // Nothing is written to the ini or the identity store, whatever the outcome.
    if (!text.isEmpty() && CredentialFor(text, &credential, &why)) {
        ok = DbConnect::open(kTestConnection, text, credential, &why, m_exePath);
        DbConnect::close(kTestConnection);
    }
    if (!ok && error)
        *error = why;
    return ok;
}

void TFrm_DBConnect::Btn_TestClick()
{
    QString why;
    if (TestConnection(&why))
        TVeskPublic::AppMessageBox(u"测试连接成功"_s, u"提示"_s, QMessageBox::Information);
    else
        TVeskPublic::AppMessageBox(u"测试连接失败:"_s + why, u"提示"_s, QMessageBox::Warning);
}

void TFrm_DBConnect::Btn_OkClick()
{
    QString why;
    // On failure the dialog stays open with the fields as typed.
    if (!SaveTemplate(&why)) {
        TVeskPublic::AppMessageBox(u"保存数据库连接失败:"_s + why, u"提示"_s, QMessageBox::Warning);
        return;
    }
    accept();
}
