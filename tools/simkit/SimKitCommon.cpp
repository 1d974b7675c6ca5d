/*
 * Implements the card-folder helpers shared by the simulated reader kits. They locate the folder
 * from a library's own address or an environment variable, read the placed card and forced results
 * from its text files, and append each call to its log. A kit function reads the card with
 * placedCard, does its work, then passes its result through finish, which lets force.ini override
 * it and records the call. The remaining helpers convert UTF-8 to GBK, copy whole files, and split
 * dates and nation names. Every call opens the files afresh; nothing is cached between calls.
 */
#include "SimKitCommon.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace simkit {

namespace {

// Without a slash the folder is "."; for "/opt/app/Lib/kit/lib.so" the result is
// "/opt/app/Lib/kit", with no trailing slash.
std::string dirName(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string baseName(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every byte at or below a space (tabs, CR from CRLF lines) is stripped from both ends; the
// unsigned cast keeps UTF-8 bytes above 0x7F from counting as blanks.
std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

} // namespace

// dladdr maps the address to the shared object holding it, and realpath resolves links to the real
// folder; if dladdr fails, the working folder is used instead, which, unlike the other branches,
// ends in '/'.
std::string libraryFolder(const void *anchor)
{
    Dl_info info{};
    if (dladdr(anchor, &info) && info.dli_fname) {
        char resolved[4096];
        if (realpath(info.dli_fname, resolved))
            return dirName(resolved);
        return dirName(info.dli_fname);
    }
    return currentFolder();
}

std::string cardFolder(const void *anchor)
{
    // An empty variable counts as unset; a missing trailing '/' is added so callers can append
    // file names directly.
    if (const char *env = std::getenv("ORVO_SIMKIT_CARDDIR"); env && *env) {
        std::string folder(env);
        if (folder.back() != '/')
            folder += '/';
        return folder;
    }
    std::string program = libraryFolder(anchor);
    // For a library in /opt/app/Lib/sdt the program folder becomes /opt/app and the card folder
    // /opt/app/Lib/SimCard/; a library directly in /opt/app gives the same card folder.
    if (baseName(dirName(program)) == "Lib")
        program = dirName(dirName(program));
    return program + "/Lib/SimCard/";
}

// A missing file means no card, but an empty file yields an empty map, which still counts as a
// placed card.
std::optional<std::map<std::string, std::string>> placedCard(const std::string &folder)
{
    std::ifstream in(folder + "card.txt", std::ios::binary);
    if (!in)
        return std::nullopt;
    std::map<std::string, std::string> card;
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Only the first '=' splits, so values may contain '='; a repeated key keeps its last
        // value.
        card[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return card;
}

std::optional<int> forcedResult(const std::string &folder, const std::string &function)
{
    std::ifstream in(folder + "force.ini", std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        line = trim(line);
        // Blank lines, comments starting with '#' or ';' and section headers are skipped; the
        // first line whose key matches wins.
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos || trim(line.substr(0, eq)) != function)
            continue;
        // atoi gives 0 for a non-numeric value, so "Fn=abc" forces 0.
        return std::atoi(trim(line.substr(eq + 1)).c_str());
    }
    return std::nullopt;
}

int finish(const std::string &folder, const std::string &function, const std::string &args, int result)
{
    // The override comes before logging, so calls.log shows the value actually returned.
    if (const auto forced = forcedResult(folder, function))
        result = *forced;
    mkdir(folder.c_str(), 0755);
    const std::string line = function + "(" + args + ")=" + std::to_string(result) + "\n";
    // One write per line with O_APPEND, so that two kits or processes never interleave.
    const int fd = ::open((folder + "calls.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        // A failed log write is ignored and never changes the returned result.
        ssize_t ignored = ::write(fd, line.data(), line.size());
        (void)ignored;
        ::close(fd);
    }
    return result;
}

std::string toGbk(const std::string &utf8)
{
    // If the conversion cannot be opened, the UTF-8 text is returned unchanged.
    iconv_t cd = iconv_open("GBK//TRANSLIT", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return utf8;
    // If this buffer of twice the input plus 8 bytes still runs out (E2BIG), conversion stops and
    // the text is cut there.
    std::string out(utf8.size() * 2 + 8, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size();
    char *o = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                break;
            // A character GBK cannot hold: put '?' and go on with the next byte.
            ++in;
            --inLeft;
            if (outLeft > 0) {
                *o++ = '?';
                --outLeft;
            }
        }
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

bool readFile(const std::string &path, std::string &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

bool writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool copyFile(const std::string &from, const std::string &to)
{
    std::string bytes;
    return readFile(from, bytes) && writeFile(to, bytes);
}

// Only regular files count; a folder of that name gives false.
bool fileExists(const std::string &path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string currentFolder()
{
    char buf[4096];
    if (!getcwd(buf, sizeof buf))
        return "./";
    std::string folder(buf);
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool splitDate(const std::string &digits, std::string &y, std::string &m, std::string &d)
{
    // Exactly eight ASCII digits are required; month and day ranges are not checked, and on
    // failure y, m and d are left untouched.
    if (digits.size() != 8)
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    y = digits.substr(0, 4);
    m = digits.substr(4, 2);
    d = digits.substr(6, 2);
    return true;
}

std::string nationBase(const std::string &nation)
{
    static const std::string zu = "\xE6\x97\x8F"; // 族
    // The name must be longer than the suffix, so the suffix alone is returned unchanged.
    if (nation.size() > zu.size() && nation.compare(nation.size() - zu.size(), zu.size(), zu) == 0)
        return nation.substr(0, nation.size() - zu.size());
    return nation;
}

std::string kitCardFolder()
{
    // Each kit library holds its own copy of this code: the anchor lies in that library.
    static const int anchor = 0;
    return cardFolder(&anchor);
}

std::string field(const std::map<std::string, std::string> &card, const char *key)
{
    const auto it = card.find(key);
    return it == card.end() ? std::string() : it->second;
}

std::string serialOf(const std::map<std::string, std::string> &card)
{
    const auto it = card.find("serial");
    if (it != card.end())
        return it->second;
    std::string all;
    for (const auto &[k, v] : card)
        all += k + "=" + v + "\n";
    return all;
}

} // namespace simkit
