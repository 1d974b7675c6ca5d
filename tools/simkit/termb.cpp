// Simulated reader kit of type "1": the functions of termb, with C linkage.
//
// CVR_Read_Content writes wz.txt (eight GBK lines, CR LF) and zp.bmp into the process's
// current folder, as the real kit does; the program sets that folder to the kit folder.
#include "SimKitCommon.h"

#include <cstring>
#include <map>
#include <string>

using simkit::field;
using simkit::finish;
using simkit::serialOf;

namespace {

// Set by CVR_InitComm and cleared by CVR_CloseComm; while false, CVR_Authenticate and
// CVR_Read_Content both report 0.
bool g_portOpen = false;
int g_port = 0;
// Serial of the last card read successfully: once a card is read, CVR_Authenticate answers 2 for
// that same card until a card with a different serial is placed.
std::string g_lastReadSerial;
bool g_haveRead = false;
// The getters read only this copy, so they return the last successful read, not whatever card is
// placed now.
std::map<std::string, std::string> g_lastCard;

// Birth becomes year/month/day text with the Chinese unit characters when splitDate succeeds, and
// unsplittable dates pass through unchanged; e.g. valid dates split as 2015,03,04 and 2035,03,04
// give the eighth line "2015.03.04-2035.03.04".
std::string composeWz(const std::map<std::string, std::string> &card)
{
    std::string y, m, d, birth = field(card, "birth");
    if (simkit::splitDate(birth, y, m, d))
        birth = y + "\xE5\xB9\xB4" + m + "\xE6\x9C\x88" + d + "\xE6\x97\xA5"; // 年 月 日
    auto dotted = [](const std::string &text) {
        std::string yy, mm, dd;
        return simkit::splitDate(text, yy, mm, dd) ? yy + "." + mm + "." + dd : text;
    };
    const std::string lines[8] = {
        field(card, "name"),
        field(card, "sex"),
        simkit::nationBase(field(card, "nation")),
        birth,
        field(card, "address"),
        field(card, "id"),
        field(card, "office"),
        dotted(field(card, "validfrom")) + "-" + dotted(field(card, "validto")),
    };
    std::string text;
    for (const auto &line : lines)
        text += line + "\r\n";
    // The whole text, CR LF endings included, is converted to GBK in one step.
    return simkit::toGbk(text);
}

// Returns 0 if either pointer is null; otherwise it copies the GBK bytes plus a terminator, so the
// caller's buffer must hold size+1 bytes, and stores the length without the terminator.
int copyOut(const std::string &key, char *buf, int *len)
{
    const std::string text = simkit::toGbk(field(g_lastCard, key.c_str()));
    if (!buf || !len)
        return 0;
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    *len = static_cast<int>(text.size());
    return 1;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int CVR_InitComm(int port)
{
    g_portOpen = true;
    g_port = port;
    return finish(simkit::kitCardFolder(), "CVR_InitComm", std::to_string(port), 1);
}

__attribute__((visibility("default"))) int CVR_Authenticate()
{
    const std::string f = simkit::kitCardFolder();
    int result = 0;
    if (g_portOpen) {
        const auto card = simkit::placedCard(f);
        // 1 means a card is placed that is not the one last read; no card, or a repeat of the last
        // read, gives 2.
        result = card && !(g_haveRead && serialOf(*card) == g_lastReadSerial) ? 1 : 2;
    }
    return finish(f, "CVR_Authenticate", "", result);
}

__attribute__((visibility("default"))) int CVR_Read_Content(int active)
{
    const std::string f = simkit::kitCardFolder();
    int result = 0;
    const auto card = simkit::placedCard(f);
    // The read needs an open port, a placed card and active in 1..4; anything else reports 0.
    if (g_portOpen && card && active >= 1 && active <= 4) {
        const std::string here = simkit::currentFolder();
        std::string wz;
        // A prepared wz.txt in the card folder takes precedence over text composed from the
        // fields.
        if (!simkit::readFile(f + "wz.txt", wz))
            wz = composeWz(*card);
        bool ok = simkit::writeFile(here + "wz.txt", wz);
        if (simkit::fileExists(f + "photo.bmp"))
            ok = simkit::copyFile(f + "photo.bmp", here + "zp.bmp") && ok;
        // State changes only on success, so a failed read keeps the previous card for the getters
        // and CVR_Authenticate.
        if (ok) {
            result = 1;
            g_lastCard = *card;
            g_lastReadSerial = serialOf(*card);
            g_haveRead = true;
        }
    }
    return finish(f, "CVR_Read_Content", std::to_string(active), result);
}

__attribute__((visibility("default"))) int CVR_CloseComm()
{
    // The last card read is kept, so the getters still answer after closing.
    g_portOpen = false;
    return finish(simkit::kitCardFolder(), "CVR_CloseComm", "", 1);
}

// The single-field getters of the kit (GBK text of the last card read).
__attribute__((visibility("default"))) int GetPeopleName(char *buf, int *len)
{
    return finish(simkit::kitCardFolder(), "GetPeopleName", "", copyOut("name", buf, len));
}
__attribute__((visibility("default"))) int GetPeopleSex(char *buf, int *len)
{
    return finish(simkit::kitCardFolder(), "GetPeopleSex", "", copyOut("sex", buf, len));
}
__attribute__((visibility("default"))) int GetPeopleNation(char *buf, int *len)
{
    return finish(simkit::kitCardFolder(), "GetPeopleNation", "", copyOut("nation", buf, len));
}
__attribute__((visibility("default"))) int GetPeopleBirthday(char *buf, int *len)
{
    return finish(simkit::kitCardFolder(), "GetPeopleBirthday", "", copyOut("birth", buf, len));
}
__attribute__((visibility("default"))) int GetPeopleAddress(char *buf, int *len)
{
    return finish(simkit::kitCardFolder(), "GetPeopleAddress", "", copyOut("address", buf, len));
}
__attribute__((visibility("default"))) int GetPeopleIDCode(char *buf, int *len)
{
    return finish(simkit::kitCardFolder(), "GetPeopleIDCode", "", copyOut("id", buf, len));
}
#ifndef SIMKIT_OMIT_GETDEPARTMENT
__attribute__((visibility("default"))) int GetDepartment(char *buf, int *len)
{
    return finish(simkit::kitCardFolder(), "GetDepartment", "", copyOut("office", buf, len));
}
#endif

} // extern "C"
