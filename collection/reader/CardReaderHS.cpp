#include "CardReaderHS.h"

#include "Gbk.h"
#include "ZARNPublic.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

const QString BindFailure = u"获取华视读卡接口函数地址失败,错误原因:"_s;

} // namespace

THSICCardFunction::THSICCardFunction(int port)
    : THSICCardFunction(port, TCardKitEnv::Station())
{
}

THSICCardFunction::THSICCardFunction(int /*port*/, const TCardKitEnv &env)
    : m_env(env)
{
    try {
        m_exePath = m_env.programFolder();
        m_kitPath = m_exePath + u"Lib/HSDLL/"_s;
        // The kit writes its files into the current folder; it stays the kit folder.
        QDir::setCurrent(m_kitPath);
        Bind();
    } catch (const std::exception &e) {
        TFileOper::WriteLog(BindFailure + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        TFileOper::WriteLog(BindFailure + u"未知错误"_s);
    }
}

THSICCardFunction::~THSICCardFunction()
{
    if (m_lib.isLoaded())
        m_lib.unload();
}

void THSICCardFunction::Bind()
{
    m_lib.setFileName(m_kitPath + LibraryName());
    if (!m_lib.load()) {
        TFileOper::WriteLog(BindFailure + m_lib.errorString());
        return;
    }
    auto bind = [this](auto &slot, const char *name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(m_lib.resolve(name));
        if (!slot)
            TFileOper::WriteLog(BindFailure + u"找不到指定的程序 "_s + QLatin1StringView(name) + u" ("_s
                                + m_lib.fileName() + u')');
    };
    bind(CVR_InitComm, "CVR_InitComm");
    bind(CVR_Authenticate, "CVR_Authenticate");
    bind(CVR_Read_Content, "CVR_Read_Content");
    bind(CVR_CloseComm, "CVR_CloseComm");
    bind(GetPeopleName, "GetPeopleName");
    bind(GetPeopleSex, "GetPeopleSex");
    bind(GetPeopleNation, "GetPeopleNation");
    bind(GetPeopleBirthday, "GetPeopleBirthday");
    bind(GetPeopleAddress, "GetPeopleAddress");
    bind(GetPeopleIDCode, "GetPeopleIDCode");
    bind(GetDepartment, "GetDepartment");
}

int THSICCardFunction::OpenPort(int port, int /*baud*/)
{
    try {
        return CVR_InitComm ? CVR_InitComm(port) : 0;
    } catch (...) {
        return 0;
    }
}

int THSICCardFunction::FindCard(int /*port*/)
{
    try {
        return CVR_Authenticate ? CVR_Authenticate() : 0;
    } catch (...) {
        return 0;
    }
}

int THSICCardFunction::ClosePort(int /*port*/)
{
    try {
        return CVR_CloseComm ? CVR_CloseComm() : 0;
    } catch (...) {
        return 0;
    }
}

int THSICCardFunction::ReadCard(int /*port*/, TCardInfo &card)
{
    try {
        // The kit writes zp.bmp only for a card that has a photo: a picture left from an
        // earlier read (a rejected card, a failed conversion) must not pass for this card's.
        const QString bmp = m_kitPath + u"zp.bmp"_s;
        const QString jpg = m_exePath + u"zp.jpg"_s;
        QFile::remove(bmp);
        QFile::remove(jpg);
        if (!CVR_Read_Content || CVR_Read_Content(4) != 1)
            return 0;
        // The photo's fate does not decide the read: a card without a photo still counts.
        TImgOper::bmptojpg(bmp, jpg);
        if (GetIDCardInfo(card))
            return 1;
        QFile::remove(jpg);
        return 0;
    } catch (...) {
        return 0;
    }
}

// wz.txt, GBK, eight lines: name, sex, nation, birth, address, ID number, issuing office,
// validity "start-end". The sex and birth rules count GBK bytes, as the kit's text does
// (one Chinese character = two bytes).
bool THSICCardFunction::ParseCardText(const QByteArray &fileText, TCardInfo &card,
                                      const TRegionLookup &regionName,
                                      QString *error)
{
    try {
        QByteArray text = fileText;
        text.replace("\r\n", "\n");
        text.replace('\r', '\n');
        QList<QByteArray> lines = text.split('\n');
        if (text.endsWith('\n'))
            lines.removeLast();
        auto line = [&lines](int index) {
            if (index >= lines.size())
                throw std::runtime_error("List index out of bounds (" + std::to_string(index) + ")");
            return CardKitTrim(lines.at(index));
        };

        const QString cardNo = Gbk::decode(line(5));
        if (!CardNoAcceptable(cardNo))
            return false;

        card.Name = Gbk::decode(line(0));

        const QByteArray sex = line(1);
        card.SexText = Gbk::decode(sex) + (sex.size() == 2 ? u"性"_s : QString());

        // On the text, not the bytes: damaged bytes may end in those of "族" without it.
        const QString nation = Gbk::decode(line(2));
        card.NationText = nation + (nation.endsWith(u"族"_s) ? QString() : u"族"_s);

        const QByteArray birth = line(3);
        if (birth.mid(4, 2) == Gbk::encode(u"年"_s))
            card.BirthText = Gbk::decode(birth.mid(0, 4) + '-' + birth.mid(6, 2) + '-' + birth.mid(10, 2));
        else
            card.BirthText = Gbk::decode(birth);

        card.Address = Gbk::decode(line(4));
        card.CardNo = cardNo;
        card.LookUpRegion(regionName);

        card.IssueOrg = Gbk::decode(line(6));

        const QString validity = Gbk::decode(line(7));
        const qsizetype dash = validity.indexOf(u'-');
        QString from = dash < 0 ? QString() : TStrOper::TrimStr(validity.left(dash));
        QString to = dash < 0 ? TStrOper::TrimStr(validity) : TStrOper::TrimStr(validity.mid(dash + 1));
        card.ValidFrom = from.replace(u'.', u'-');
        card.ValidTo = to.replace(u'.', u'-');
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = Gbk::decode(QByteArray(e.what()));
        return false;
    } catch (...) {
        if (error)
            *error = u"未知错误"_s;
        return false;
    }
}

bool THSICCardFunction::GetIDCardInfo(TCardInfo &card)
{
    const QString fileName = m_kitPath + u"wz.txt"_s;
    const QString failure = u"获取二代证读卡信息失败,函数GetIDCardInfo中错误:"_s;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        TFileOper::WriteLog(failure + u"无法打开文件\""_s + fileName + u"\": "_s + file.errorString());
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();
    QString error;
    if (!ParseCardText(text, card, m_env.RegionName, &error)) {
        // A refused number has been logged by the number check already.
        if (!error.isEmpty())
            TFileOper::WriteLog(failure + error);
        return false;
    }
    card.PhotoFile = m_exePath + u"zp.jpg"_s;
    QFile::remove(fileName);
    return true;
}
