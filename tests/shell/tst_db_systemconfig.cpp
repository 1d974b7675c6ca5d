// The configuration form and the gate slots on both backends, with the gate web service
// double on loopback: slots stored in their formats, the checks in their order, one
// service call per face-compare change and none for door-open changes, every answer other
// than "1" and every transport failure false with the window kept alive, and a chosen
// alarm sound copied, stored and used by the next alarm; the form's reads and saves working
// at their next action after a server restart.
#include "AlarmPopupStack.h"
#include "ConfigDataModule.h"
#include "DatabaseOutage.h"
#include "DbAccess.h"
#include "DialogFolder.h"
#include "DoorConfig.h"
#include "FileDialogProbe.h"
#include "Frm_SystemConfig.h"
#include "GateServiceDouble.h"
#include "Main.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "SoundPlayer.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "UpdateConfigLib.h"
#include "VeskPublic.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using ServiceDoubles::GateServiceAnswer;
using ServiceDoubles::GateServiceDouble;

namespace {

// This is the station's own terminal number. The fixture identity is built from it and addRow uses
// it by default, so rows with any other number stand for slots of other stations.
const QString kTerminal = u"1016501000001"_s;
// This is the start of the log line written when the gate service notification fails. Tests
// compare it only as a prefix, because the failure reason follows it.
const QString kNotifyFailed = u"更新闸机系统配置项最后变更时间失败,错误原因:"_s;

// One T_GATEWAY_CONFIG row as text, in the column order rows() selects. Type "0" rows are
// door-open slots written by Btn_SaveZJ, and type "1" rows are face-compare slots written by
// Btn_AddTime.
struct SlotRow {
    QString client, part, open, terminal, type;
};

// A minimal PCM WAVE image of the given length.
QByteArray wave(int ms)
{
    // The image is 8 kHz, mono and 8-bit, so each sample is one byte. For 50 ms that gives 8000 ×
    // 50 / 1000 = 400 bytes. Each byte is 0x80, the midpoint of unsigned 8-bit PCM, so the file
    // plays as silence of exactly that length.
    const int rate = 8000;
    const int samples = rate * ms / 1000;
    QByteArray data(samples, char(0x80));
    QByteArray out;
    // Both helpers append the low byte first, because every RIFF and WAVE header field is
    // little-endian.
    auto u32 = [&out](quint32 v) { for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&out](quint16 v) { out.append(char(v & 0xff)); out.append(char(v >> 8)); };
    out.append("RIFF");
    // The RIFF size counts everything after this field: 4 bytes for "WAVE", 8 for the "fmt " chunk
    // header, 16 for the format body and 8 for the data chunk header, which is 36, plus the
    // samples. A 50 ms image gives 436.
    u32(36 + samples);
    out.append("WAVEfmt ");
    // The format body is: length 16, PCM tag 1, one channel, 8000 Hz, byte rate 8000 (rate × 1
    // channel × 1 byte), block align 1 and 8 bits per sample.
    u32(16); u16(1); u16(1); u32(rate); u32(rate); u16(1); u16(8);
    out.append("data");
    u32(samples);
    out.append(data);
    return out;
}

// The parent folders are created first, so AlarmSound/ under the program folder need not exist
// yet. The result is false when the file cannot be opened or fewer bytes than given were written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Registering GateServiceAnswer lets it be used as a QTest data column in serviceAnswers_data and
// be read back with QFETCH.
Q_DECLARE_METATYPE(ServiceDoubles::GateServiceAnswer)

class TestDbSystemConfig : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void doorSlotStoredWithoutServiceCall();
    void doorSlotChecks_data();
    void doorSlotChecks();
    void slotStoreOperations();
    void faceChangesCallServiceOnce();
    void openingFiresNothing();
    void serviceAnswers_data();
    void serviceAnswers();
    void windowStaysAliveDuringCall();
    void fixedOpenSwitchWithoutRow();
    void soundChosenCopiedStoredAndUsed();
    void soundDialogFolder();
    void soundAlreadyInFolderIsKept();
    void soundItemWithoutRowKeepsOldValue();
    void samplePlayAndStop();
    void savesAfterRestart();

private:
    std::unique_ptr<TFrm_SystemConfig> form();
    void addRow(const QString &client, const QString &part, const QString &type,
                const QString &terminal = kTerminal, const QString &open = u"3000"_s);
    QList<SlotRow> rows(const QString &type) const;
    QStringList listTexts(const QTableWidget *list, int column) const;
    void fillSlot(TFrm_SystemConfig &f, int gate, const QString &start, const QString &end,
                  const QString &open);
    QStringList logMessages() const { return OrvoTest::logMessages(m_dir.path); }

    // The double is created in init and deleted in cleanup, so every test starts with a call count
    // of zero and a fresh answer setting.
    GateServiceDouble *m_gate = nullptr;
    // These are the events reported by the SoundPlayer recorder set in init. Audio output is
    // disabled, so tests check what would have played rather than listening to it.
    QList<Orvo::SoundPlayer::Event> m_sounds;
};

void TestDbSystemConfig::initTestCase()
{
    ORVO_REQUIRE_TEST_DB();
}

// Each test needs a fresh database because several tests take configuration rows away.
void TestDbSystemConfig::init()
{
    // A fresh database per test: several tests take configuration rows away.
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
    QVERIFY2(setUpStation({.identity = OrvoTest::identityOf(kTerminal)}), qPrintable(fixtureError()));
    m_gate = new GateServiceDouble;
    QVERIFY(m_gate->listen());
    // Every gate notification from the form or from TUpdateConfig goes to the loopback double,
    // which counts calls and returns the chosen answer.
    m_cfg->GateServiceURL = m_gate->url();
    // These are known starting values. The sound tests compare against these names, and the
    // fixed-open tests expect the switch to start unchecked.
    m_cfg->FixedOpenTime = u"N"_s;
    m_cfg->TFAlarmSound = u"Alarm.wav"_s;
    m_cfg->OtherAlarmSound = u"OtherAlarm.wav"_s;
    // Both configured sounds exist as 50 ms waves. The form can then show and play them, and a
    // sample ends by itself quickly.
    QVERIFY(writeFile(exePath() + u"AlarmSound/Alarm.wav"_s, wave(50)));
    QVERIFY(writeFile(exePath() + u"AlarmSound/OtherAlarm.wav"_s, wave(50)));
    // In test mode, message boxes are recorded for LastBox and AskedBoxes instead of waiting for
    // the operator, and a question takes its default answer.
    TVeskPublic::SetTestMode(true);
    TVeskPublic::ClearTestBoxes();
    m_sounds.clear();
    Orvo::SoundPlayer::instance().setAudioOutputEnabled(false);
    Orvo::SoundPlayer::instance().setRecorder([this](const Orvo::SoundPlayer::Event &e) { m_sounds << e; });
}

void TestDbSystemConfig::cleanup()
{
    // A sample or alarm loop still playing is stopped before the recorder is removed, so its end
    // is not recorded into the next test.
    Orvo::SoundPlayer::instance().stop();
    Orvo::SoundPlayer::instance().setRecorder({});
    // The hook lambdas capture locals of the finished test by reference. The hook is cleared so
    // that no later dialog calls one of them.
    TFrm_SystemConfig::SelectSoundFileHook = {};
    delete m_gate;
    m_gate = nullptr;
    tearDownStation();
    // The database handle is reset so that the next init creates a new one.
    m_db = OrvoTest::TestDatabase();
}

std::unique_ptr<TFrm_SystemConfig> TestDbSystemConfig::form()
{
    // The form runs on the fixture's data module and configuration. The notify timeouts are
    // shortened to 1 s for connect and read and 2 s in total, so a silent service ends the call
    // within a test. show() is needed for the focus and visibility checks.
    auto f = std::make_unique<TFrm_SystemConfig>(nullptr, m_dm, m_cfg);
    f->NotifyOptions.connectMs = 1000;
    f->NotifyOptions.readMs = 1000;
    f->NotifyOptions.totalMs = 2000;
    f->show();
    return f;
}

void TestDbSystemConfig::addRow(const QString &client, const QString &part, const QString &type,
                                const QString &terminal, const QString &open)
{
    // Rows are written through the same TDoorConfigOper the form uses. For type "1" the open time
    // is forced to "0", which matches what the form stores for face slots.
    TDoorConfigOper oper(m_dm);
    TGateWayInfo info;
    info.ClientId = client;
    info.PartTime = part;
    info.OpenTime = type == u"1" ? u"0"_s : open;
    info.TerminalNum = terminal;
    info.ConfigType = type;
    QVERIFY(oper.Func_AddConfigInfo(info));
}

QList<SlotRow> TestDbSystemConfig::rows(const QString &type) const
{
    QList<SlotRow> out;
    QList<QVariantList> stored;
    // The query uses a bound parameter for the type and orders by F_ID, that is, by insertion
    // order. Index 0 is therefore the first slot saved.
    DbAccess::rows(m_dm->database(), u"SELECT F_CLIENTID,F_PARTTIME,F_OPENTIME,F_TERMINALNUM,F_CONFIGTYPE"
                                     " FROM T_GATEWAY_CONFIG WHERE F_CONFIGTYPE = ? ORDER BY F_ID"_s,
                   QVariantList{type}, &stored);
    for (const QVariantList &r : std::as_const(stored))
        out.append({r.value(0).toString(), r.value(1).toString(), r.value(2).toString(), r.value(3).toString(),
                    r.value(4).toString()});
    return out;
}

QStringList TestDbSystemConfig::listTexts(const QTableWidget *list, int column) const
{
    QStringList out;
    // A missing cell gives an empty string, so the result always has one entry per table row.
    for (int r = 0; r < list->rowCount(); ++r)
        out << (list->item(r, column) ? list->item(r, column)->text() : QString());
    return out;
}

void TestDbSystemConfig::fillSlot(TFrm_SystemConfig &f, int gate, const QString &start,
                                  const QString &end, const QString &open)
{
    // Index -1 leaves no gate chosen, which the "no gate" case relies on. Index n selects the
    // (n+1)-th gate entry, whose leading id is stored as the client.
    f.Cb_ZJList->setCurrentIndex(gate);
    f.MEd_StartTime->setText(start);
    f.MEd_EndTime->setText(end);
    f.Ed_OpenTime->setText(open);
}

// ---- door-open slots -----------------------------------------------------------------------

void TestDbSystemConfig::doorSlotStoredWithoutServiceCall()
{
    auto f = form();
    // The gate text "02-…" is split: only the leading id "02" reaches F_CLIENTID.
    QCOMPARE(f->Cb_ZJList->count(), 4);               // Config/ZJList.txt of the program folder
    QCOMPARE(f->Cb_FaceZJ->count(), 4);
    QCOMPARE(f->Cb_ZJList->itemText(1), u"02-二号安检口"_s);
    QVERIFY(!f->Btn_DeleteConfig->isEnabled());

    // The times are stored without the colons, as "0830-1200". The 2.5 seconds are stored as
    // milliseconds, "2500".
    fillSlot(*f, 1, u"08:30"_s, u"12:00"_s, u"2.5"_s);
    f->Btn_SaveZJ->click();
    QCOMPARE(TVeskPublic::LastBox().Text, u"保存配置成功"_s);
    fillSlot(*f, 1, u"13:00"_s, u"14:00"_s, u"3"_s);
    f->Btn_SaveZJ->click();

    const QList<SlotRow> stored = rows(u"0"_s);
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).client, u"02"_s);
    QCOMPARE(stored.at(0).part, u"0830-1200"_s);
    QCOMPARE(stored.at(0).open, u"2500"_s);
    QCOMPARE(stored.at(0).terminal, kTerminal);
    QCOMPARE(stored.at(0).type, u"0"_s);
    QCOMPARE(stored.at(1).open, u"3000"_s);
    QCOMPARE(f->Cb_ZJList->currentIndex(), -1);       // reset after a save
    QCOMPARE(listTexts(f->Lv_ConfigList, 1), (QStringList{u"02-闸机"_s, u"02-闸机"_s}));
    // Only the set of slots is checked, because the list order is not asserted.
    QStringList slotTexts = listTexts(f->Lv_ConfigList, 2);
    slotTexts.sort();
    QCOMPARE(slotTexts, (QStringList{u"08:30-12:00"_s, u"13:00-14:00"_s}));
    // The list shows the open time in seconds again, not the stored milliseconds.
    QVERIFY(listTexts(f->Lv_ConfigList, 3).contains(u"2.5"_s));
    QVERIFY(f->Btn_DeleteConfig->isEnabled());

    // Delete the selected row after the question (Yes is the default answer).
    f->Lv_ConfigList->selectRow(0);
    f->Btn_DeleteConfig->click();
    QCOMPARE(rows(u"0"_s).size(), 1);
    QCOMPARE(f->Lv_ConfigList->rowCount(), 1);
    // No row selected: the warning, nothing deleted.
    f->Lv_ConfigList->clearSelection();
    TVeskPublic::ClearTestBoxes();
    f->Btn_DeleteConfig->click();
    QCOMPARE(TVeskPublic::LastBox().Text, u"请选择要删除的配置项"_s);
    QCOMPARE(rows(u"0"_s).size(), 1);

    // Door-open changes are never announced to the gate service.
    QTest::qWait(50);
    QCOMPARE(m_gate->callCount(), 0);
}

void TestDbSystemConfig::doorSlotChecks_data()
{
    QTest::addColumn<QStringList>("existing");   // "gate|hhmm-hhmm|terminal" rows of type 0
    QTest::addColumn<int>("gate");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("box");             // "" = stored
    QTest::addColumn<QString>("focus");           // object that gets the focus

    // Rows with this number belong to another station but still count for the same gate.
    const QString other = u"2016501000002"_s;
    const QStringList three{u"01|0800-0900|"_s + kTerminal, u"01|1000-1100|"_s + other,
                            u"01|1200-1300|"_s + other};
    // Each error row names the box text and the field that must get the focus. The rows are in the
    // order the form checks them: gate, start, end, empty open time, start not before end, then
    // the 1 to 10 second range.
    QTest::newRow("no gate") << QStringList() << -1 << u"08:00"_s << u"09:00"_s << u"3"_s
                             << u"请选择本设置的【闸机】"_s << u"Cb_ZJList"_s;
    QTest::newRow("bad start") << QStringList() << 0 << u"25:00"_s << u"09:00"_s << u"3"_s
                               << u"【时间段】开始时间填写不正确"_s << u"MEd_StartTime"_s;
    QTest::newRow("bad end") << QStringList() << 0 << u"08:00"_s << u"09:75"_s << u"3"_s
                             << u"【时间段】结束时间填写不正确"_s << u"MEd_EndTime"_s;
    QTest::newRow("no open time") << QStringList() << 0 << u"08:00"_s << u"09:00"_s << u""_s
                                  << u"【开门时长】不能为空!"_s << u"Ed_OpenTime"_s;
    // Equal times are refused with the same text as a start after the end.
    QTest::newRow("start = end") << QStringList() << 0 << u"08:00"_s << u"08:00"_s << u"3"_s
                                 << u"【时间段】中[开始时间]不能大于或等[结束时间]"_s << u"MEd_StartTime"_s;
    QTest::newRow("start > end") << QStringList() << 0 << u"10:00"_s << u"09:59"_s << u"3"_s
                                 << u"【时间段】中[开始时间]不能大于或等[结束时间]"_s << u"MEd_StartTime"_s;
    QTest::newRow("0.9 s") << QStringList() << 0 << u"08:00"_s << u"09:00"_s << u"0.9"_s
                           << u"【开门时长】不能小于1秒或大于10秒!"_s << u"Ed_OpenTime"_s;
    QTest::newRow("10.5 s") << QStringList() << 0 << u"08:00"_s << u"09:00"_s << u"10.5"_s
                            << u"【开门时长】不能小于1秒或大于10秒!"_s << u"Ed_OpenTime"_s;
    // Both limits, 1 s and 10 s, are accepted.
    QTest::newRow("1 s") << QStringList() << 0 << u"08:00"_s << u"09:00"_s << u"1"_s << u""_s << u""_s;
    QTest::newRow("10 s") << QStringList() << 0 << u"08:00"_s << u"09:00"_s << u"10"_s << u""_s << u""_s;
    // The duplicate check looks at the gate's rows from every station, not only this terminal's.
    QTest::newRow("same slot") << QStringList{u"01|0800-0900|"_s + other} << 0 << u"08:00"_s << u"09:00"_s
                               << u"3"_s << u"该闸机已经配置此【时间段】,同一闸机不能配置相同的时间段"_s
                               << u"MEd_StartTime"_s;
    // " 8:00" with a leading blank must still be recognised as 0800.
    QTest::newRow("same slot typed without the leading zero")
        << QStringList{u"01|0800-0900|"_s + other} << 0 << u" 8:00"_s << u"09:00"_s << u"3"_s
        << u"该闸机已经配置此【时间段】,同一闸机不能配置相同的时间段"_s << u"MEd_StartTime"_s;
    // With three rows on the gate already, the duplicate text wins over the count text, so the
    // duplicate check runs before the count.
    QTest::newRow("same slot found before the count") << three << 0 << u"10:00"_s << u"11:00"_s << u"3"_s
                                                      << u"该闸机已经配置此【时间段】,同一闸机不能配置相同的时间段"_s
                                                      << u"MEd_StartTime"_s;
    // The three rows come from two terminals. The limit of three slots per gate counts every
    // station's rows.
    QTest::newRow("fourth slot, rows of every station") << three << 0 << u"14:00"_s << u"15:00"_s << u"3"_s
                                                        << u"一个闸机最多只能设置3个时间段"_s << u"Cb_ZJList"_s;
    // Gate 1 has no rows, so the full gate 0 does not matter. Overlapping times are accepted
    // there.
    QTest::newRow("overlapping, other gate full") << three << 1 << u"08:30"_s << u"10:30"_s << u"3"_s
                                                  << u""_s << u""_s;
    // Only identical slots are refused. A slot overlapping 08:00-09:00 is stored.
    QTest::newRow("overlapping but different") << QStringList{u"01|0800-0900|"_s + kTerminal} << 0
                                               << u"08:30"_s << u"10:30"_s << u"3"_s << u""_s << u""_s;
}

void TestDbSystemConfig::doorSlotChecks()
{
    QFETCH(QStringList, existing);
    QFETCH(int, gate);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, open);
    QFETCH(QString, box);
    QFETCH(QString, focus);

    for (const QString &row : existing) {
        const QStringList parts = row.split(u'|');
        // Each row is "gate|hhmm-hhmm|terminal" and is inserted directly as a type "0" row.
        addRow(parts.at(0), parts.at(1), u"0"_s, parts.at(2));
    }
    auto f = form();
    // The form must be the active window for QApplication::focusWidget to report its focused
    // field.
    QApplication::setActiveWindow(f.get());
    const int before = int(rows(u"0"_s).size());
    fillSlot(*f, gate, start, end, open);
    // Boxes are cleared so the click yields exactly one recorded box, either the success box or
    // one error.
    TVeskPublic::ClearTestBoxes();
    f->Btn_SaveZJ->click();

    const QList<TMessageBoxRecord> boxes = TVeskPublic::AskedBoxes();
    QCOMPARE(boxes.size(), 1);
    if (box.isEmpty()) {
        QCOMPARE(boxes.first().Text, u"保存配置成功"_s);
        QCOMPARE(rows(u"0"_s).size(), before + 1);
        return;
    }
    QCOMPARE(boxes.first().Text, box);
    // Every refusal uses a critical icon and stores nothing, so the row count stays at its value
    // before the click.
    QCOMPARE(boxes.first().Icon, QMessageBox::Critical);
    QCOMPARE(rows(u"0"_s).size(), before);
    const QHash<QString, QWidget *> byName{{u"Cb_ZJList"_s, f->Cb_ZJList},
                                            {u"MEd_StartTime"_s, f->MEd_StartTime},
                                            {u"MEd_EndTime"_s, f->MEd_EndTime},
                                            {u"Ed_OpenTime"_s, f->Ed_OpenTime}};
    QWidget *expected = byName.value(focus);
    QVERIFY(expected);
    // QTRY is used because the focus may settle only after the box has been dismissed and events
    // have run.
    QTRY_COMPARE(QApplication::focusWidget(), expected);
}

void TestDbSystemConfig::slotStoreOperations()
{
    // A hostile gate text is only data; a missing id deletes nothing and is a success.
    addRow(u"1' OR '1'='1"_s, u"0800-0900"_s, u"0"_s);
    // A face row is added to show that type "0" reads and deletes leave it alone.
    addRow(u"02"_s, u"0800-0900"_s, u"1"_s);
    TDoorConfigOper oper(m_dm);
    QList<TGateWayInfo> doors;
    QVERIFY(oper.Func_GetConfigList(u"0"_s, &doors));
    QCOMPARE(doors.size(), 1);
    QCOMPARE(doors.first().ClientId, u"1' OR '1'='1"_s);
    QCOMPARE(doors.first().PartTime, u"0800-0900"_s);
    const QString id = doors.first().Id;
    // Deleting an id that does not exist still reports success, as does an id containing quotes.
    // Both rows survive.
    QVERIFY(oper.Func_DeleteConfigInfo(u"987654"_s));
    QVERIFY(oper.Func_DeleteConfigInfo(u"x' OR '1'='1"_s));
    QCOMPARE(rows(u"0"_s).size() + rows(u"1"_s).size(), 2);
    QVERIFY(oper.Func_DeleteConfigInfo(id));
    QCOMPARE(rows(u"0"_s).size(), 0);
    QCOMPARE(rows(u"1"_s).size(), 1);
    // The slots live on their own connection, which stays open for the next user.
    QVERIFY(QSqlDatabase::database(TDM_Main::UploadConnectionName(), false).isOpen());
}

// ---- face compare and the gate service ------------------------------------------------------

void TestDbSystemConfig::faceChangesCallServiceOnce()
{
    auto f = form();
    // The helper waits for the call count to reach the given total, then checks the last request.
    // It must carry the SOAP action, operation and namespace shown, an empty aJsonStr that is
    // present, and aFlag "9".
    auto expectOneCall = [this](int total) {
        QTRY_COMPARE(m_gate->callCount(), total);
        const auto call = m_gate->calls().last();
        QCOMPARE(call.soapAction, QByteArray("\"ZARN.ZJ.Service/Func_UpdateConfigInfo\""));
        QVERIFY(call.envelopeOk);
        QCOMPARE(call.operation, u"Func_UpdateConfigInfo"_s);
        QCOMPARE(call.operationNamespace, u"ZARN.ZJ.Service"_s);
        QVERIFY(call.parameters.contains(u"aJsonStr"_s));
        QCOMPARE(call.parameters.value(u"aJsonStr"_s), QString());
        QCOMPARE(call.parameters.value(u"aFlag"_s), u"9"_s);
    };

    // Index 2 is the third gate, stored with client "03". Face slots store "0" as the open time.
    f->Cb_FaceZJ->setCurrentIndex(2);
    f->MEd_Face_StartTime->setText(u"07:00"_s);
    f->MEd_Face_EndTime->setText(u"09:30"_s);
    f->Btn_AddTime->click();
    expectOneCall(1);
    const QList<SlotRow> stored = rows(u"1"_s);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().client, u"03"_s);
    QCOMPARE(stored.first().part, u"0700-0930"_s);
    QCOMPARE(stored.first().open, u"0"_s);
    QCOMPARE(listTexts(f->Lv_FaceList, 2), QStringList{u"07:00-09:30"_s});
    QCOMPARE(TVeskPublic::LastBox().Text, u"保存配置成功"_s);

    // A refused slot stores nothing and calls nobody.
    f->Cb_FaceZJ->setCurrentIndex(2);
    f->Btn_AddTime->click();
    QCOMPARE(TVeskPublic::LastBox().Text, u"该闸机已经配置此【时间段】,同一闸机不能配置相同的时间段"_s);
    QTest::qWait(50);
    QCOMPARE(m_gate->callCount(), 1);

    f->Lv_FaceList->selectRow(0);
    // Deleting the selected face slot is also announced, which makes the second call.
    f->Btn_DelTime->click();
    expectOneCall(2);
    QCOMPARE(rows(u"1"_s).size(), 0);
    QCOMPARE(f->Lv_FaceList->rowCount(), 0);
    QVERIFY(!f->Btn_DelTime->isEnabled());

    // The switch: stored in T_CLIENTCONFIG and announced, once per click.
    f->Chb_IsCompare->click();
    expectOneCall(3);
    QCOMPARE(m_cfg->FaceCompare, u"Y"_s);
    QCOMPARE(m_dm->GetScalarValue(u"SELECT F_ITEMVALUE FROM T_CLIENTCONFIG WHERE F_ITEMID='C0002'"_s), u"Y"_s);
    f->Chb_IsCompare->click();
    expectOneCall(4);
    QCOMPARE(m_cfg->FaceCompare, u"N"_s);

    // Without the C0002 row nothing can be stored: the box, the old value, no call.
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_CLIENTCONFIG"_s));
    // The click is rolled back: the box is shown, the checkbox is unchecked again and FaceCompare
    // keeps "N".
    f->Chb_IsCompare->click();
    QCOMPARE(TVeskPublic::LastBox().Text, u"保存人脸识别比对配置失败"_s);
    QVERIFY(!f->Chb_IsCompare->isChecked());
    QCOMPARE(m_cfg->FaceCompare, u"N"_s);
    QTest::qWait(50);
    QCOMPARE(m_gate->callCount(), 4);
}

void TestDbSystemConfig::openingFiresNothing()
{
    // Both switches are stored as "Y" before the form is created, so opening must read them and
    // check both boxes.
    QVERIFY(m_dm->ExecuteInfo(u"UPDATE T_CLIENTCONFIG SET F_ITEMVALUE='Y' WHERE F_ITEMID='C0002'"_s));
    QVERIFY(m_cfg->SetLocalConfig(u"C0008"_s, u"Y"_s));
    m_cfg->FixedOpenTime = u"Y"_s;
    auto f = form();
    QVERIFY(f->Chb_IsCompare->isChecked());           // read again at opening
    QVERIFY(f->Cb_IsStart->isChecked());
    // Showing the form again must not announce or store anything either.
    f->hide();
    f->show();
    QTest::qWait(50);
    QCOMPARE(m_gate->callCount(), 0);
    QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    // Opening must not rewrite the stored fixed-open value.
    QCOMPARE(m_cfg->GetLocalConfig(u"C0008"_s), u"Y"_s);

    // The fixed-open switch is stored but never announced.
    f->Cb_IsStart->click();
    QCOMPARE(m_cfg->GetLocalConfig(u"C0008"_s), u"N"_s);
    QCOMPARE(m_cfg->FixedOpenTime, u"N"_s);
    QTest::qWait(50);
    QCOMPARE(m_gate->callCount(), 0);
}

void TestDbSystemConfig::serviceAnswers_data()
{
    // The logged column is true only for failures of the transport, HTTP or SOAP layer. A
    // well-formed answer other than "1" returns false without a log line.
    QTest::addColumn<GateServiceAnswer>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("logged");

    QTest::newRow("1") << GateServiceAnswer::text(u"1"_s) << true << false;
    QTest::newRow("0") << GateServiceAnswer::text(u"0"_s) << false << false;
    QTest::newRow("empty") << GateServiceAnswer::text(QString()) << false << false;
    // Only the exact text "1" is success. A leading blank already fails.
    QTest::newRow("blank before 1") << GateServiceAnswer::text(u" 1"_s) << false << false;
    QTest::newRow("SOAP fault") << GateServiceAnswer::fault(u"服务器内部错误"_s) << false << true;
    QTest::newRow("HTTP 500") << GateServiceAnswer::httpError(500) << false << true;
    QTest::newRow("dropped") << GateServiceAnswer::of(GateServiceAnswer::Kind::Drop) << false << true;
    QTest::newRow("silent") << GateServiceAnswer::of(GateServiceAnswer::Kind::Silence) << false << true;
    // The reply arrives after 1500 ms, past the 500 ms read and 1000 ms total limits set in
    // serviceAnswers, so it counts as a timeout.
    QTest::newRow("late") << GateServiceAnswer::text(u"1"_s, 1500) << false << true;
}

void TestDbSystemConfig::serviceAnswers()
{
    QFETCH(GateServiceAnswer, answer);
    QFETCH(bool, result);
    QFETCH(bool, logged);
    m_gate->setAnswer(answer);
    // Log lines are counted beforehand, so only lines added by this call are searched for the
    // failure prefix.
    const int logBefore = int(logMessages().size());

    // TUpdateConfig is used without the form, with tighter timeouts than form(), so the silent and
    // late cases end within 1 s.
    TUpdateConfig update(m_cfg);
    update.options().connectMs = 500;
    update.options().readMs = 500;
    update.options().totalMs = 1000;
    QCOMPARE(update.UpdateConfigTime(), result);
    // Qt's HTTP layer sends a request once more when the connection closes before any
    // answer; the station itself never repeats the call.
    if (answer.kind == GateServiceAnswer::Kind::Drop)
        QVERIFY(m_gate->callCount() >= 1 && m_gate->callCount() <= 2);
    else
        QCOMPARE(m_gate->callCount(), 1);

    const QStringList added = logMessages().mid(logBefore);
    const bool sawLine = std::any_of(added.cbegin(), added.cend(),
                                     [](const QString &l) { return l.startsWith(kNotifyFailed); });
    QCOMPARE(sawLine, logged);
}

void TestDbSystemConfig::windowStaysAliveDuringCall()
{
    // No address: false with the log line, and no call.
    {
        // With no address, the call fails at once, writes the log line and reaches no service. The
        // address is restored before the form is built.
        m_cfg->GateServiceURL.clear();
        TUpdateConfig update(m_cfg);
        QVERIFY(!update.UpdateConfigTime());
        QVERIFY(logMessages().last().startsWith(kNotifyFailed));
        m_cfg->GateServiceURL = m_gate->url();
    }
    // A silent service: the form is disabled while it waits, the event loop keeps running
    // (another window's timer fires and its button can be clicked), the call ends by
    // itself and the form can be used again.
    m_gate->setAnswer(GateServiceAnswer::of(GateServiceAnswer::Kind::Silence));
    auto f = form();
    QPushButton popupButton(u"查看详情"_s);
    popupButton.show();
    int clicked = 0;
    connect(&popupButton, &QPushButton::clicked, this, [&] { ++clicked; });
    bool disabledMeanwhile = false;
    // This starts true so that the assertion fails if the timer never ran inside the call.
    bool closedMeanwhile = true;
    // The timer fires at 300 ms, while the silent call is still waiting within form()'s 2 s total.
    // It can only run if the call keeps the event loop going.
    QTimer::singleShot(300, this, [&] {
        disabledMeanwhile = !f->isEnabled() && f->IsNotifying();
        f->close();                                   // refused while the call runs
        closedMeanwhile = !f->isVisible();
        QTest::mouseClick(&popupButton, Qt::LeftButton);
    });
    // The notification returns false once the silent service exhausts the timeouts. Afterwards the
    // form is enabled, no longer notifying and still shown.
    QVERIFY(!f->NotifyConfigChanged());
    QVERIFY(disabledMeanwhile);
    QVERIFY(!closedMeanwhile);
    QCOMPARE(clicked, 1);
    QVERIFY(f->isEnabled());
    QVERIFY(!f->IsNotifying());
    QVERIFY(f->isVisible());
    QVERIFY(logMessages().last().startsWith(kNotifyFailed));
    f->close();
    QVERIFY(!f->isVisible());
}

void TestDbSystemConfig::fixedOpenSwitchWithoutRow()
{
    // Without the C0008 row the switch cannot be stored. The click is undone and FixedOpenTime
    // stays "N".
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_SysConfig WHERE F_ItemId='C0008'"_s));
    auto f = form();
    f->Cb_IsStart->click();
    QCOMPARE(TVeskPublic::LastBox().Text, u"保存开门时长固定配置失败"_s);
    QVERIFY(!f->Cb_IsStart->isChecked());
    QCOMPARE(m_cfg->FixedOpenTime, u"N"_s);
}

// ---- alarm sounds ------------------------------------------------------------------------

// The sound dialog opens in the program folder, not in the working folder (the reader kit's
// at the station), and afterwards where the operator last chose a sound.
void TestDbSystemConfig::soundDialogFolder()
{
    // The working folder is set to a subfolder of the program folder, so a dialog that opened in
    // the working folder would be detected.
    const QString kit = exePath() + u"Lib/HSDLL"_s;
    QVERIFY(QDir().mkpath(kit));
    const QString working = QDir::currentPath();
    QDir::setCurrent(kit);
    auto f = form();
    const QString first = OrvoTest::folderOfFileDialog([&f] { f->Btn_ViewZtrySound->click(); });
    QTemporaryDir elsewhere;
    // The remembered file's folder becomes the dialog's next start folder, which is why the second
    // dialog opens there.
    DialogFolder::Remember(u"sound"_s, elsewhere.filePath(u"a.wav"_s));
    const QString second = OrvoTest::folderOfFileDialog([&f] { f->Btn_ViewOtherSound->click(); });
    QDir::setCurrent(working);
    QCOMPARE(first, QDir::cleanPath(exePath()));
    QCOMPARE(second, QDir::cleanPath(elsewhere.path()));
    // The edit shows the full path of the configured sound inside AlarmSound/.
    QCOMPARE(f->Ed_ZtrySound->text(), exePath() + u"AlarmSound/Alarm.wav"_s);
}

void TestDbSystemConfig::soundChosenCopiedStoredAndUsed()
{
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(u"新警报.wav"_s);
    const QByteArray newWave = wave(80);
    QVERIFY(writeFile(chosen, newWave));
    // A file of that name in AlarmSound/ is replaced.
    QVERIFY(writeFile(exePath() + u"AlarmSound/新警报.wav"_s, "old"));

    auto f = form();
    QCOMPARE(f->Ed_ZtrySound->text(), exePath() + u"AlarmSound/Alarm.wav"_s);
    QVERIFY(f->Sbt_PlayZtrySound->isEnabled());
    // The hook stands in for the file dialog and returns the chosen path.
    TFrm_SystemConfig::SelectSoundFileHook = [&] { return chosen; };
    f->Btn_ViewZtrySound->click();
    QCOMPARE(f->Ed_ZtrySound->text(), chosen);
    // Only the file name is kept for storage, not the folder it was chosen from.
    QCOMPARE(f->ZtrySoundName(), u"新警报.wav"_s);
    f->Btn_Save->click();
    QCOMPARE(TVeskPublic::LastBox().Text, u"保存信息成功"_s);
    QCOMPARE(TVeskPublic::LastBox().Caption, u"提示"_s);

    // The file under the same name in AlarmSound/ now holds the new wave's bytes. The source file
    // still exists, so it was copied, not moved.
    QFile copied(exePath() + u"AlarmSound/新警报.wav"_s);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), newWave);
    QVERIFY(QFile::exists(chosen));
    // Only the item for this sound, C0004, changes. C0005 keeps the other sound.
    QCOMPARE(m_cfg->GetLocalConfig(u"C0004"_s), u"新警报.wav"_s);
    QCOMPARE(m_cfg->TFAlarmSound, u"新警报.wav"_s);
    QCOMPARE(m_cfg->GetLocalConfig(u"C0005"_s), u"OtherAlarm.wav"_s);

    // The next fugitive alarm plays the new sound.
    TMainParts parts;
    parts.createPopupAlarm = [](const QString &) {
        // Pop-ups are frameless and delete themselves on close, which lets the loop at the end
        // find and close them.
        auto *w = new QWidget(nullptr, Qt::FramelessWindowHint);
        w->setAttribute(Qt::WA_DeleteOnClose);
        return w;
    };
    parts.workArea = [] { return QRect(0, 0, 1920, 1040); };
    parts.terminate = [] {};
    parts.stopWorkers = [] {};
    parts.stopProgram = [](const QString &) {};
    // A zero pause lets the alarm sound start without waiting.
    parts.soundRestartPauseMs = 0;
    TFrm_Main main(parts);
    m_sounds.clear();
    main.WndProc(OrvoMsg::WM_ALARM_NOTIFY, 1, 0);
    // The alarm path is built from the program folder, AlarmSound/ and the stored name, and the
    // recorder confirms this file was played.
    QCOMPARE(main.AlarmSoundFile(), exePath() + u"AlarmSound/新警报.wav"_s);
    QVERIFY(!m_sounds.isEmpty());
    QCOMPARE(m_sounds.last().source, main.AlarmSoundFile());
    QCOMPARE(m_sounds.last().kind, Orvo::SoundPlayer::Event::Played);
    // Every frameless top-level window the alarm opened is closed, so none outlives the test.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->windowFlags().testFlag(Qt::FramelessWindowHint))
            w->close();
    }
}

void TestDbSystemConfig::soundAlreadyInFolderIsKept()
{
    // Chosen from AlarmSound/ itself, by a path that names it in another way.
    const QByteArray content = wave(60);
    QVERIFY(writeFile(exePath() + u"AlarmSound/Other2.wav"_s, content));
    // The ".." path names the file already in AlarmSound/. It must be recognised as that file and
    // left untouched, not copied onto itself.
    const QString roundabout = exePath() + u"AlarmSound/../AlarmSound/Other2.wav"_s;
    auto f = form();
    TFrm_SystemConfig::SelectSoundFileHook = [&] { return roundabout; };
    f->Btn_ViewOtherSound->click();
    f->Btn_Save->click();
    QCOMPARE(TVeskPublic::LastBox().Text, u"保存信息成功"_s);
    QFile kept(exePath() + u"AlarmSound/Other2.wav"_s);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    // Only the name is stored, as with a copied file.
    QCOMPARE(m_cfg->OtherAlarmSound, u"Other2.wav"_s);

    // A file that does not exist any more: the box, nothing stored.
    QVERIFY(QFile::remove(exePath() + u"AlarmSound/Other2.wav"_s));
    f->Btn_Save->click();
    QCOMPARE(TVeskPublic::LastBox().Text, u"其他预警声音文件不存在,请选择文件路径"_s);
    QCOMPARE(TVeskPublic::LastBox().Icon, QMessageBox::Warning);
}

void TestDbSystemConfig::soundItemWithoutRowKeepsOldValue()
{
    // Without the C0004 row, saving the sound fails. The box is shown and TFRAlarmSound keeps its
    // old value.
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_SysConfig WHERE F_ItemId='C0004'"_s));
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(u"x.wav"_s);
    QVERIFY(writeFile(chosen, wave(40)));
    auto f = form();
    TFrm_SystemConfig::SelectSoundFileHook = [&] { return chosen; };
    f->Btn_ViewZtrySound->click();
    f->Btn_Save->click();
    QCOMPARE(TVeskPublic::LastBox().Text, u"保存在逃预警声音文件配置失败"_s);
    QCOMPARE(m_cfg->TFAlarmSound, u"Alarm.wav"_s);
}

void TestDbSystemConfig::samplePlayAndStop()
{
    auto f = form();
    QToolButton *ztry = f->Sbt_PlayZtrySound;
    QToolButton *other = f->Sbt_PlayOtherSound;
    ztry->click();
    // While a sample plays, Tag and Picture are 1 and the other play button is disabled.
    QCOMPARE(ztry->property("Tag").toInt(), 1);
    QCOMPARE(ztry->property("Picture").toInt(), 1);
    QVERIFY(!other->isEnabled());
    QCOMPARE(m_sounds.last().source, exePath() + u"AlarmSound/Alarm.wav"_s);
    // The 50 ms sample ends by itself; the poll puts the buttons back.
    QTRY_COMPARE(ztry->property("Tag").toInt(), 0);
    QCOMPARE(ztry->property("Picture").toInt(), 0);
    QVERIFY(other->isEnabled());
    QVERIFY(!f->Timer_Play->isActive());

    // Stop by a second click.
    QVERIFY(writeFile(exePath() + u"AlarmSound/OtherAlarm.wav"_s, wave(5000)));
    other->click();
    QVERIFY(Orvo::SoundPlayer::instance().isPlaying());
    other->click();
    QVERIFY(!Orvo::SoundPlayer::instance().isPlaying());
    QCOMPARE(other->property("Tag").toInt(), 0);
    QVERIFY(ztry->isEnabled());

    // An alarm loop is never cut off by a sample, nor stopped with it.
    TAlarmPopupStack popups;
    QWidget alarm;   // an open pop-up with its alarm loaded
    QVERIFY(popups.Show(&alarm, QRect(0, 0, 1280, 800)));
    QVERIFY(Orvo::SoundPlayer::instance().playFile(exePath() + u"AlarmSound/Alarm.wav"_s,
                                                   Orvo::SoundPlayer::Loop));
    other->click();
    // The sample request is refused, the second click does not stop the loop, and closing the form
    // leaves the loop playing.
    QCOMPARE(m_sounds.last().kind, Orvo::SoundPlayer::Event::Refused);
    other->click();
    QVERIFY(Orvo::SoundPlayer::instance().isPlaying());
    f->close();                                       // Esc / 关 闭 alike
    QVERIFY(Orvo::SoundPlayer::instance().isPlaying());
}

// ---- after a server restart ----------------------------------------------------------------

// The server restarted while the form was open: each next save is stored and the lists show it.
void TestDbSystemConfig::savesAfterRestart()
{
    // Only PostgreSQL is skipped around: the other backend has no server session to lose.
    if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
        QSKIP("only a server ends sessions");
    addRow(u"01"_s, u"0700-0800"_s, u"0"_s);
    auto f = form();
    QCOMPARE(f->Lv_ConfigList->rowCount(), 1);
    const auto restart = [this] {
        QString error;
        QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
    };

    // After each restart a different action must work on the next attempt: a save, a delete and a
    // switch.
    ORVO_STEP(restart());
    fillSlot(*f, 1, u"08:30"_s, u"12:00"_s, u"2.5"_s);
    f->Btn_SaveZJ->click();
    QCOMPARE(TVeskPublic::LastBox().Text, u"保存配置成功"_s);
    QCOMPARE(rows(u"0"_s).size(), 2);
    QCOMPARE(f->Lv_ConfigList->rowCount(), 2);

    ORVO_STEP(restart());
    f->Lv_ConfigList->selectRow(0);
    f->Btn_DeleteConfig->click();
    QCOMPARE(rows(u"0"_s).size(), 1);
    QCOMPARE(f->Lv_ConfigList->rowCount(), 1);

    ORVO_STEP(restart());
    f->Cb_IsStart->click();
    // The switch started as "N" in init, so one click stores "Y" in both the configuration object
    // and C0008.
    QCOMPARE(m_cfg->FixedOpenTime, u"Y"_s);
    QCOMPARE(m_cfg->GetLocalConfig(u"C0008"_s), u"Y"_s);
}

QTEST_MAIN(TestDbSystemConfig)
#include "tst_db_systemconfig.moc"
