/*
 * Drives a card reader kit loaded at run time. Construction copies the kit's licence and libraries
 * into place, binds the kit's entry points by name, sets its read options and stores the outcome
 * in the environment's reader-ready flag. OpenPort, FindCard, ReadCard and ClosePort then call the
 * bound functions, turn the kit's 0 for success into this interface's 1, and turn exceptions into
 * 0. ReadCard fills a fixed-size record, hands it to XZXCardRecord for the fields and converts the
 * kit's bitmap photo into zp.jpg in the program folder; m_lastPhotoFile lets the next read remove
 * what this one left.
 */
#include "CardReaderXZX.h"

#include "Gbk.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Prefix of every log line written when loading, binding or creation fails; the reason is
// appended.
const QString BindFailure = u"获取新中新接口函数地址失败,错误原因:"_s;

// Exception messages are decoded with the same Gbk decoding the record fields use before they go
// into the log.
QString errorText(const std::exception &e)
{
    return Gbk::decode(QByteArray(e.what()));
}

} // namespace

QString XZXCardRecord::Text(const QByteArray &record, Field field)
{
    // mid clips at the end of the record, so a field lying past a short record gives fewer bytes
    // or none, and then "". Example: Sex covers bytes 32 to 37; a zero at byte 34 keeps only bytes
    // 32 and 33.
    QByteArray bytes = record.mid(field.offset, field.width);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return Gbk::decode(CardKitTrim(bytes));
}

bool XZXCardRecord::Parse(const QByteArray &record, TCardInfo &card,
                          const TRegionLookup &regionName)
{
    // The number is checked before any field is written, so a refused record leaves card exactly
    // as it was.
    const QString cardNo = Text(record, CardNo);
    if (!CardNoAcceptable(cardNo))
        return false;

    card.Name = Text(record, Name);
    card.SexText = Text(record, Sex);
    card.NationText = Text(record, Nation);
    card.BirthText = Text(record, Birth);
    card.Address = Text(record, Address);
    card.CardNo = cardNo;
    card.LookUpRegion(regionName);
    card.IssueOrg = Text(record, IssueOrg);
    // The path is kept as the kit wrote it; ReadCard decides whether it is converted or dropped.
    card.PhotoFile = Text(record, Photo);
    return true;
}

QStringList TXZXIDCardFunction::KitLibraries()
{
    // LibraryName comes first; Create copies each of these names only when it is missing from the
    // program folder.
    return {LibraryName(), u"libWltRS.so"_s, u"libsdtapi.so"_s};
}

TXZXIDCardFunction::TXZXIDCardFunction(int port)
    : TXZXIDCardFunction(port, TCardKitEnv::Station())
{
}

TXZXIDCardFunction::TXZXIDCardFunction(int port, const TCardKitEnv &env)
    : m_env(env)
{
    Create(port);
}

TXZXIDCardFunction::~TXZXIDCardFunction()
{
    if (m_lib.isLoaded())
        m_lib.unload();
}

void TXZXIDCardFunction::Create(int port)
{
    bool ready = false;
    try {
        m_exePath = m_env.programFolder();
        // m_exePath ends in '/', so plain concatenation gives the kit folder.
        m_kitPath = m_exePath + u"Lib/XZXDLL/"_s;
        // The kit writes its photo into the current folder: the program folder, where its
        // libraries run.
        QDir::setCurrent(m_exePath);

        // The kit looks for its licence where its Windows home kept it (the root of
        // drive C); here that is the configured licence folder.
        const QString licenceDir = m_env.licenceFolder();
        // The licence is copied only when absent, so a licence already in the licence folder is
        // never overwritten; the results of mkpath and copy are not checked.
        if (!QFile::exists(licenceDir + u"license.dat"_s)) {
            QDir().mkpath(licenceDir);
            QFile::copy(m_kitPath + u"license.dat"_s, licenceDir + u"license.dat"_s);
        }
        // A library already in the program folder stays as it is, even when the kit folder holds a
        // different file.
        for (const QString &name : KitLibraries()) {
            if (!QFile::exists(m_exePath + name))
                QFile::copy(m_kitPath + name, m_exePath + name);
        }

        // Options are set only when every entry point is bound, because SetReaderOptions calls
        // them unchecked; an exception leaves ready false.
        if (Bind())
            ready = SetReaderOptions(port);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(BindFailure + errorText(e));
    } catch (...) {
        TFileOper::WriteLog(BindFailure + u"未知错误"_s);
    }
    // Stored on every path, including after an exception, so the flag always reflects this
    // creation.
    m_env.readerReady().store(ready);
}

bool TXZXIDCardFunction::Bind()
{
    // Loads the copy in the program folder, not the file in the kit folder.
    m_lib.setFileName(m_exePath + LibraryName());
    if (!m_lib.load()) {
        TFileOper::WriteLog(BindFailure + m_lib.errorString());
        return false;
    }
    bool complete = true;
    // Each symbol is cast to its slot's own pointer type. A missing name is logged and binding
    // goes on, so a single load reports every missing entry point.
    auto bind = [this, &complete](auto &slot, const char *name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(m_lib.resolve(name));
        if (!slot) {
            TFileOper::WriteLog(BindFailure + u"找不到指定的程序 "_s + QLatin1StringView(name) + u" ("_s
                                + m_lib.fileName() + u')');
            complete = false;
        }
    };
    bind(Syn_SetPhotoPath, "Syn_SetPhotoPath");
    bind(Syn_SetPhotoType, "Syn_SetPhotoType");
    bind(Syn_SetPhotoName, "Syn_SetPhotoName");
    bind(Syn_SetNationType, "Syn_SetNationType");
    bind(Syn_SetSexType, "Syn_SetSexType");
    bind(Syn_SetBornType, "Syn_SetBornType");
    bind(Syn_SetMaxRFByte, "Syn_SetMaxRFByte");
    bind(Syn_OpenPort, "Syn_OpenPort");
    bind(Syn_StartFindIDCard, "Syn_StartFindIDCard");
    bind(Syn_SelectIDCard, "Syn_SelectIDCard");
    bind(Syn_ReadMsg, "Syn_ReadMsg");
    bind(Syn_ClosePort, "Syn_ClosePort");
    // False when any name was missing; the slots that did resolve stay set, which is why the port
    // methods test their pointers.
    return complete;
}

// Photo as a bitmap in the current folder under the kit's temporary name; nation as a
// name, sex as text, birth as "yyyy-mm-dd"; the kit's radio frequency block of 80 bytes.
bool TXZXIDCardFunction::SetReaderOptions(int port)
{
    try {
        // Each refusal shows a warning box and stops at that option; the options after it are not
        // set.
        auto refused = [](const QString &text) {
            TVeskPublic::AppMessageBox(text, u"提示"_s, QMessageBox::Warning);
            return false;
        };
        // The zero-filled buffer is passed as the path, so the photo goes to the current folder
        // that Create set.
        char photoPath[256] = {};
        if (Syn_SetPhotoPath(1, photoPath) != 0)
            return refused(u"设置读卡照片存储路径失败"_s);
        if (Syn_SetPhotoType(0) != 0)
            return refused(u"设置读卡照片存储类型失败"_s);
        if (Syn_SetPhotoName(0) != 0)
            return refused(u"设置读卡照片存储名称失败"_s);
        if (Syn_SetNationType(2) != 0)
            return refused(u"设置读卡返回民族格式失败"_s);
        if (Syn_SetSexType(1) != 0)
            return refused(u"设置读卡返回性别格式失败"_s);
        if (Syn_SetBornType(3) != 0)
            return refused(u"设置读卡返回出生日期格式失败"_s);
        // Uses the port given at creation.
        if (Syn_SetMaxRFByte(port, 80, 1) != 0)
            return refused(u"设置读卡通讯频率失败"_s);
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"设置新中新读卡参数失败,错误原因:"_s + errorText(e));
        return false;
    } catch (...) {
        TFileOper::WriteLog(u"设置新中新读卡参数失败,错误原因:"_s + u"未知错误"_s);
        return false;
    }
}

int TXZXIDCardFunction::OpenPort(int port, int /*baud*/)
{
    try {
        // While the ready flag is false, the kit is never called; the baud rate is ignored.
        if (!m_env.readerReady().load() || !Syn_OpenPort)
            return 0;
        return Syn_OpenPort(port) == 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int TXZXIDCardFunction::FindCard(int port)
{
    try {
        // Unbound pointers throw, so the failure is logged with a reason rather than returned
        // silently.
        if (!Syn_StartFindIDCard || !Syn_SelectIDCard)
            throw std::runtime_error("kit functions not bound");
        // The kit fills these buffers, but only its return codes are used; both the find and the
        // select must return 0 for a 1.
        unsigned char iin[4] = {};
        unsigned char sn[8] = {};
        if (Syn_StartFindIDCard(port, iin, 0) != 0)
            return 0;
        return Syn_SelectIDCard(port, sn, 0) == 0 ? 1 : 0;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"读卡，选卡失败,错误原因:"_s + errorText(e));
        return 0;
    } catch (...) {
        TFileOper::WriteLog(u"读卡，选卡失败,错误原因:"_s + u"未知错误"_s);
        return 0;
    }
}

int TXZXIDCardFunction::ReadCard(int port, TCardInfo &card)
{
    try {
        if (!Syn_ReadMsg)
            throw std::runtime_error("kit function Syn_ReadMsg not bound");
        // The kit writes the photo under the same name every read, and only for a card that
        // has one: the picture an earlier read left behind must not pass for this card's.
        removeStalePhoto();
        // Zero-filled at its full size, so any field the kit leaves short ends at a zero byte
        // where Text stops.
        QByteArray record(XZXCardRecord::Size, '\0');
        if (Syn_ReadMsg(port, 0, reinterpret_cast<unsigned char *>(record.data())) != 0)
            return 0;

        // Recorded before Parse, so the next removeStalePhoto also deletes the photo of a refused
        // record.
        m_lastPhotoFile = XZXCardRecord::Text(record, XZXCardRecord::Photo);
        if (!XZXCardRecord::Parse(record, card, m_env.RegionName)) {
            removeStalePhoto();
            return 0;
        }
        // A card whose photo did not come still counts as read; the file name then tells
        // the caller what is missing.
        if (!card.PhotoFile.isEmpty() && QFile::exists(card.PhotoFile)) {
            // The conversion deletes the bitmap: never a file the record names elsewhere.
            if (!IsKitPhoto(card.PhotoFile)) {
                TFileOper::WriteLog(u"读卡照片不在读卡器目录中,已忽略:"_s + card.PhotoFile);
                card.PhotoFile.clear();
            } else if (TImgOper::bmptojpg(card.PhotoFile, m_exePath + u"zp.jpg"_s)) {
                card.PhotoFile = m_exePath + u"zp.jpg"_s;
            }
        }
        // A card whose number passed counts as read even when it has no photo.
        return 1;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"读卡失败,错误原因:"_s + errorText(e));
        return 0;
    } catch (...) {
        TFileOper::WriteLog(u"读卡失败,错误原因:"_s + u"未知错误"_s);
        return 0;
    }
}

bool TXZXIDCardFunction::IsKitPhoto(const QString &file) const
{
    const QFileInfo info(file);
    // Missing files, folders and other suffixes are refused; the suffix test ignores case, so
    // "zp.BMP" passes.
    if (!info.isFile() || info.suffix().compare(u"bmp"_s, Qt::CaseInsensitive) != 0)
        return false;
    // The canonical path resolves links, so a link in the program folder is judged by the folder
    // of its target.
    const QString folder = QFileInfo(info.canonicalFilePath()).absolutePath();
    for (const QString &kitFolder : {m_kitPath, m_exePath}) {
        // An empty canonical path for a folder that does not exist is skipped, so it never
        // matches.
        const QString canonical = QDir(kitFolder).canonicalPath();
        if (!canonical.isEmpty() && canonical == folder)
            return true;
    }
    return false;
}

void TXZXIDCardFunction::removeStalePhoto()
{
    // Removing a file that is not there only fails, so this can run before every read.
    QFile::remove(m_exePath + u"zp.jpg"_s);
    if (!m_lastPhotoFile.isEmpty() && IsKitPhoto(m_lastPhotoFile))
        QFile::remove(m_lastPhotoFile);
}

int TXZXIDCardFunction::ClosePort(int port)
{
    try {
        // && short-circuits, so an unbound pointer gives 0 without a call.
        return Syn_ClosePort && Syn_ClosePort(port) == 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
