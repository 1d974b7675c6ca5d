// The manual entry terminal on a test database: the station's program folder and data
// modules of StationFixture (the station's items are written through its TDM_Config), the
// station identity store with the credential the terminal reads, and the terminal's own
// data module and entry form, started with its ten words.
#pragma once

#include "Frm_Manual.h"
#include "ManualDataModule.h"
#include "StationFixture.h"
#include "ConfigDataModule.h"
#include "MainDataModule.h"
#include "StationIdentity.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QSqlError>
#include <QSqlQuery>

#include <QString>
#include <QStringList>

#include <memory>

namespace OrvoTest {

using namespace Qt::StringLiterals;

class ManualFixture : public StationFixture
{
protected:
    static QString terminal() { return QStringLiteral("1016501000001"); }
    // The ten words the station passes (the tenth, the credential's old place, empty).
    static QStringList words();

    // The program folder, the station's modules and Config/Station.ini.
    bool setUpTerminalFolder();
    // Creates the terminal's module and form, runs FormCreate(words) and shows the form.
    bool startTerminal(const QStringList &runWords = words());
    void stopTerminal();
    void tearDownTerminal();

    // Stores an item as the station does (DES text).
    bool setItem(const QString &id, const QString &value);
    // Stores C0013 as the terminal does (Base64 text).
    bool setCounterItem(const QString &value);
    QString counterItem();

    // First field of the first row ("<none>" when there is none).
    QString value(const QString &sql, const QVariantList &binds = {}) const;
    bool exec(const QString &sql, const QVariantList &binds = {}) const;
    QStringList log() const;
    // The texts of the boxes asked since the terminal started.
    static QStringList boxTexts();

    std::unique_ptr<Manual::TDM_Main> m_manual;
    std::unique_ptr<TFrm_Manual> m_form;
};

// ---- implementation (the tests of this folder share it) ----

inline QStringList ManualFixture::words()
{
    return {u"0"_s, u"101"_s, u"C000000001"_s, u"6501000001"_s, u"SN01"_s,
            u"U01"_s, u"1001"_s, u"演示操作员"_s, u"13800000000"_s, QString()};
}

inline bool ManualFixture::setUpTerminalFolder()
{
    if (!setUpStation({.identity = identityOf(terminal())}))
        return false;
    TStationIdentity identity = identityOf(terminal());
    identity.DBCredential = m_db.credential;
    QString error;
    return StationIdentityStore::write(StationIdentityStore::defaultPath(exePath()), identity, &error);
}

inline bool ManualFixture::startTerminal(const QStringList &runWords)
{
    stopTerminal();
    TVeskPublic::ClearTestBoxes();
    m_manual = std::make_unique<Manual::TDM_Main>(exePath());
    m_form = std::make_unique<TFrm_Manual>();
    if (!m_form->FormCreate(runWords))
        return false;
    m_form->show();
    return true;
}

inline void ManualFixture::stopTerminal()
{
    m_form.reset();
    m_manual.reset();
}

inline void ManualFixture::tearDownTerminal()
{
    stopTerminal();
    tearDownStation();
}

inline bool ManualFixture::setItem(const QString &id, const QString &value)
{
    return m_cfg->SetLocalConfig(id, value);
}

inline bool ManualFixture::setCounterItem(const QString &value)
{
    return exec(u"UPDATE T_SysConfig SET F_ItemValue=? WHERE F_ItemId='C0013'"_s,
                {TStrOper::EncodeBase64(value).trimmed()});
}

inline QString ManualFixture::counterItem()
{
    return TStrOper::DecodeBase64(value(u"SELECT F_ItemValue FROM T_SysConfig WHERE F_ItemId='C0013'"_s));
}

inline QString ManualFixture::value(const QString &sql, const QVariantList &binds) const
{
    QSqlQuery q(m_dm->database());
    q.prepare(sql);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return u"<none>"_s;
    return q.value(0).toString();
}

inline bool ManualFixture::exec(const QString &sql, const QVariantList &binds) const
{
    QSqlQuery q(m_dm->database());
    q.prepare(sql);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (q.exec())
        return true;
    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

inline QStringList ManualFixture::boxTexts()
{
    QStringList texts;
    for (const TMessageBoxRecord &b : TVeskPublic::AskedBoxes())
        texts << b.Text;
    return texts;
}

inline QStringList ManualFixture::log() const
{
    return logMessages(m_dir.path);
}

} // namespace OrvoTest
