// Simulated reader kit of type "3": the functions of SynIDCardAPI, with C linkage.
//
// A read fills the caller's fixed 547-byte record (GBK texts, zero-filled fields) and
// writes the card photo as a bitmap file whose name the record carries. Port handling
// goes through libsdtapi.so and the photo through libWltRS.so, which must lie beside this
// library (they are found through its run path $ORIGIN).
#include "SimKitCommon.h"

#include <cstring>
#include <map>
#include <string>

using simkit::field;
using simkit::finish;
using simkit::serialOf;

// Syn_OpenPort and Syn_ClosePort treat only 0x90 from these as success, mapping it to 0 and
// anything else to 1.
extern "C" int SDT_OpenPort(int port);
extern "C" int SDT_ClosePort(int port);
extern "C" int SDT_IsPortOpen(int port);
extern "C" int WltRS_WritePhoto(const char *source, const char *target);

namespace {

// Syn_ReadMsg zero-fills exactly this many bytes, so the caller's record must hold at least 547.
constexpr int RecordSize = 547;

// Settings stored by the Syn_Set* calls for the life of the library; all start at 0 and shape the
// next read's texts and photo file.
int g_photoPathOption = 0;
std::string g_photoPath;
int g_photoType = 0;
int g_photoName = 0;
int g_nationType = 0;
int g_sexType = 0;
int g_bornType = 0;
// g_found and g_selected hold the last find and select; g_haveRead with g_lastReadSerial makes the
// finder skip a card whose serial was already read, so each placing is found once.
bool g_found = false;
bool g_selected = false;
bool g_haveRead = false;
std::string g_lastReadSerial;

// A null text is logged as "".
std::string quoted(const char *text)
{
    return std::string("\"") + (text ? text : "") + "\"";
}

// The value is stored only when it lies in [low, high], giving 0; otherwise the slot is unchanged
// and -1 is returned. For example, Syn_SetBornType(4) gives -1. Both outcomes are logged.
int setOption(const char *name, int value, int low, int high, int &slot)
{
    int result = -1;
    if (value >= low && value <= high) {
        slot = value;
        result = 0;
    }
    return finish(simkit::kitCardFolder(), name, std::to_string(value), result);
}

std::string nationCode(const std::string &base)
{
    static const std::map<std::string, std::string> codes = {
        {"汉", "01"}, {"蒙古", "02"}, {"回", "03"}, {"藏", "04"}, {"维吾尔", "05"},
        {"苗", "06"}, {"彝", "07"}, {"壮", "08"}, {"布依", "09"}, {"朝鲜", "10"}, {"满", "11"},
    };
    const auto it = codes.find(base);
    // Any name outside the table gives "97".
    return it == codes.end() ? std::string("97") : it->second;
}

std::string sexText(const std::string &sex)
{
    // Anything not recognised as male, including an empty field, counts as female; sex type 0
    // gives "1" or "2", any other type gives the word.
    const bool male = sex == "男" || sex == "男性" || sex == "1";
    if (g_sexType == 0)
        return male ? "1" : "2";
    return male ? "男" : "女";
}

std::string nationText(const std::string &nation)
{
    // The suffix is stripped first, so "汉族" and "汉" give the same text for every nation type.
    const std::string base = simkit::nationBase(nation);
    switch (g_nationType) {
    case 0: return nationCode(base);
    case 1: return base;
    default: return base + "族";
    }
}

std::string birthText(const std::string &digits)
{
    std::string y, m, d;
    // Text that is not eight digits is passed through unchanged whatever the born type.
    if (!simkit::splitDate(digits, y, m, d))
        return digits;
    switch (g_bornType) {
    case 0: return digits;
    case 1: return y + "年" + m + "月" + d + "日";
    case 2: return y + "." + m + "." + d;
    default: return y + "-" + m + "-" + d;
    }
}

std::string photoFile(const std::map<std::string, std::string> &card)
{
    std::string dir;
    switch (g_photoPathOption) {
    // The anchor lies in this library, so option 0 puts the photo beside libSynIDCardAPI.so.
    case 0: { static const int anchor = 0; dir = simkit::libraryFolder(&anchor) + "/"; break; }
    case 1: dir = simkit::currentFolder(); break;
    default: dir = g_photoPath; if (!dir.empty() && dir.back() != '/') dir += '/'; break;
    }
    std::string name;
    switch (g_photoName) {
    case 0: name = "tmp"; break;
    case 1: name = field(card, "name"); break;
    case 2: name = field(card, "id"); break;
    default: name = field(card, "name") + "_" + field(card, "id"); break;
    }
    // Photo type 1 gives ".jpg" and type 0 gives ".bmp"; name types 0 to 3 give tmp, the name, the
    // id, or name_id.
    return dir + name + (g_photoType == 1 ? ".jpg" : ".bmp");
}

void put(unsigned char *record, int offset, int width, const std::string &utf8)
{
    const std::string gbk = simkit::toGbk(utf8);
    // Text longer than width is cut at that byte count; shorter text leaves the rest of the field
    // zero from the earlier memset.
    std::memcpy(record + offset, gbk.data(), std::min<size_t>(gbk.size(), static_cast<size_t>(width)));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int Syn_SetPhotoPath(int option, char *path)
{
    int result = -1;
    // Option 2 needs a non-empty path; on failure the previous settings stay.
    if (option >= 0 && option <= 2 && !(option == 2 && (!path || !*path))) {
        g_photoPathOption = option;
        g_photoPath = path ? path : "";
        result = 0;
    }
    return finish(simkit::kitCardFolder(), "Syn_SetPhotoPath", std::to_string(option) + "," + quoted(path), result);
}

__attribute__((visibility("default"))) int Syn_SetPhotoType(int type)
{
    return setOption("Syn_SetPhotoType", type, 0, 1, g_photoType);
}

__attribute__((visibility("default"))) int Syn_SetPhotoName(int type)
{
    return setOption("Syn_SetPhotoName", type, 0, 3, g_photoName);
}

__attribute__((visibility("default"))) int Syn_SetNationType(int type)
{
    return setOption("Syn_SetNationType", type, 0, 2, g_nationType);
}

__attribute__((visibility("default"))) int Syn_SetSexType(int type)
{
    return setOption("Syn_SetSexType", type, 0, 1, g_sexType);
}

__attribute__((visibility("default"))) int Syn_SetBornType(int type)
{
    return setOption("Syn_SetBornType", type, 0, 3, g_bornType);
}

#ifndef SIMKIT_OMIT_SETMAXRFBYTE
__attribute__((visibility("default"))) int Syn_SetMaxRFByte(int port, unsigned char bytes, int ifOpen)
{
    // Only a nonzero byte count is checked, and no state changes; the #ifndef lets a build omit
    // this export.
    const int result = bytes > 0 ? 0 : -1;
    return finish(simkit::kitCardFolder(), "Syn_SetMaxRFByte",
                  std::to_string(port) + "," + std::to_string(bytes) + "," + std::to_string(ifOpen), result);
}
#endif

__attribute__((visibility("default"))) int Syn_OpenPort(int port)
{
    return finish(simkit::kitCardFolder(), "Syn_OpenPort", std::to_string(port), SDT_OpenPort(port) == 0x90 ? 0 : 1);
}

__attribute__((visibility("default"))) int Syn_ClosePort(int port)
{
    // Clearing the flags makes Syn_SelectIDCard fail until a new find succeeds.
    g_found = g_selected = false;
    return finish(simkit::kitCardFolder(), "Syn_ClosePort", std::to_string(port), SDT_ClosePort(port) == 0x90 ? 0 : 1);
}

__attribute__((visibility("default"))) int Syn_StartFindIDCard(int port, unsigned char *iin, int ifOpen)
{
    const std::string f = simkit::kitCardFolder();
    // Results: 1 when the port is closed and ifOpen is 0; 0 for a card; 0x80 when there is no card
    // or its serial was already read.
    int result = 1; // port not open
    if (SDT_IsPortOpen(port) || ifOpen) {
        const auto card = simkit::placedCard(f);
        g_found = card && !(g_haveRead && serialOf(*card) == g_lastReadSerial);
        result = g_found ? 0 : 0x80;
    }
    if (iin)
        std::memset(iin, 0, 4);
    return finish(f, "Syn_StartFindIDCard",
                  std::to_string(port) + ",buf," + std::to_string(ifOpen), result);
}

__attribute__((visibility("default"))) int Syn_SelectIDCard(int port, unsigned char *sn, int ifOpen)
{
    const std::string f = simkit::kitCardFolder();
    int result = 1;
    if (SDT_IsPortOpen(port) || ifOpen) {
        // Selection succeeds only after a successful find and while card.txt still exists; sn is
        // zeroed but never filled.
        g_selected = g_found && simkit::placedCard(f).has_value();
        result = g_selected ? 0 : 0x81;
    }
    if (sn)
        std::memset(sn, 0, 8);
    return finish(f, "Syn_SelectIDCard", std::to_string(port) + ",buf," + std::to_string(ifOpen), result);
}

__attribute__((visibility("default"))) int Syn_ReadMsg(int port, int ifOpen, unsigned char *record)
{
    const std::string f = simkit::kitCardFolder();
    int result = 1;
    const auto card = simkit::placedCard(f);
    // A read does not depend on find or select; it needs an open port or ifOpen, a placed card and
    // a record buffer.
    if ((SDT_IsPortOpen(port) || ifOpen) && card && record) {
        std::memset(record, 0, RecordSize);
        std::string photo = photoFile(*card);
        std::string verbatim;
        // record.bin counts only with at least 547 bytes, and extra bytes are ignored; its name
        // field at 292 is read up to 255 bytes.
        if (simkit::readFile(f + "record.bin", verbatim) && verbatim.size() >= RecordSize) {
            std::memcpy(record, verbatim.data(), RecordSize);
            // The photo goes where the given record says, if anywhere.
            photo = std::string(reinterpret_cast<const char *>(record) + 292, strnlen(reinterpret_cast<const char *>(record) + 292, 255));
        } else {
            put(record, 0, 32, field(*card, "name"));
            put(record, 32, 6, sexText(field(*card, "sex")));
            put(record, 38, 20, nationText(field(*card, "nation")));
            put(record, 58, 18, birthText(field(*card, "birth")));
            put(record, 76, 72, field(*card, "address"));
            put(record, 148, 38, field(*card, "id"));
            put(record, 186, 32, field(*card, "office"));
            put(record, 218, 18, field(*card, "validfrom"));
            put(record, 236, 18, field(*card, "validto"));
            // The photo name fills at most 254 bytes from 292, so byte 546 stays zero and the name
            // stays terminated.
            std::memcpy(record + 292, photo.data(), std::min<size_t>(photo.size(), 254));
        }
        // The photo is written only when a file name is known and photo.bmp exists;
        // WltRS_WritePhoto's result is ignored.
        if (!photo.empty() && simkit::fileExists(f + "photo.bmp"))
            WltRS_WritePhoto((f + "photo.bmp").c_str(), photo.c_str());
        result = 0;
        // Marking the serial read makes later finds answer 0x80 until card.txt carries a new
        // serial.
        g_haveRead = true;
        g_lastReadSerial = serialOf(*card);
    }
    return finish(f, "Syn_ReadMsg", std::to_string(port) + "," + std::to_string(ifOpen) + ",record", result);
}

} // extern "C"
