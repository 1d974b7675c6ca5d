// Shared machinery of the simulated reader kits (libtermb.so for reader type "1",
// libSynIDCardAPI.so with libWltRS.so and libsdtapi.so for reader type "3").
//
// The simulated reader looks at a card folder:
//   ORVO_SIMKIT_CARDDIR when set, else <program folder>/Lib/SimCard/, where the program
//   folder is the library's own folder, or two levels up when the library lies in a kit
//   folder Lib/<kit>/.
// Files of the card folder:
//   card.txt   the placed card, UTF-8 "key=value" lines: serial, name, sex (男/女), nation
//              (汉, 维吾尔 ...), birth (yyyyMMdd), address, id, office, validfrom (yyyyMMdd),
//              validto (yyyyMMdd or a printed word such as 长期). The card is on the reader
//              while this file exists; a new serial is a new placing of the card.
//   photo.bmp  the card photo (may be missing: the kit then delivers no photo).
//   wz.txt     optional: kit "1" delivers this file verbatim in place of the text it
//              would compose (lets tests feed any line form).
//   record.bin optional: kit "3" delivers these 547 bytes verbatim as its record.
//   force.ini  optional: "Function=value" lines; the function does its work and then
//              returns that value in place of its own.
//   calls.log  every call is appended as "Function(args)=result".
// A card is found once per placing: after a successful read the finder reports no card
// until the card is removed and placed again (a new serial), as a real reader does.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace simkit {

// Folder of the shared library that holds `anchor` (an address inside it).
std::string libraryFolder(const void *anchor);
// The card folder as described above, with a trailing '/'.
std::string cardFolder(const void *anchor);
// The card folder of the kit library this code is linked into.
std::string kitCardFolder();

// The placed card, or nothing when no card lies on the reader.
std::optional<std::map<std::string, std::string>> placedCard(const std::string &folder);
// A line of the card, "" when it has none.
std::string field(const std::map<std::string, std::string> &card, const char *key);
// What tells one placing of the card from the next: its serial, else all its lines.
std::string serialOf(const std::map<std::string, std::string> &card);

// The forced result of a function, if force.ini names one.
std::optional<int> forcedResult(const std::string &folder, const std::string &function);

// Appends one line to calls.log; returns result (forced when force.ini says so).
int finish(const std::string &folder, const std::string &function, const std::string &args, int result);

std::string toGbk(const std::string &utf8);
bool readFile(const std::string &path, std::string &bytes);
bool writeFile(const std::string &path, const std::string &bytes);
bool copyFile(const std::string &from, const std::string &to);
bool fileExists(const std::string &path);
std::string currentFolder();   // with a trailing '/'

// Date helpers for the text forms of the kits: "yyyyMMdd" split into its parts.
bool splitDate(const std::string &digits, std::string &y, std::string &m, std::string &d);

// Strips a trailing 族 (UTF-8) from a nation name.
std::string nationBase(const std::string &nation);

} // namespace simkit
