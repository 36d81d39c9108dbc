/*
 * Converts text to 32-bit integers and finds the system and temporary folders. StrToInt is
 * TryStrToInt with its false turned into an exception. Both folder queries work out a path first
 * and pass it to deliver, which copies it or reports the size needed; an empty path is how a
 * failed lookup travels there and becomes 0. The system directory override is plain global state
 * that each query reads again, so it must not change while another thread is asking.
 */
#include "platform/system/SysUtils.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/system/Exceptions.h"
#include "quarvel/InstallPaths.h"

namespace platform {

// Writes value only on success, so what the caller had there survives a refusal. Only spaces are
// skipped in front; a tab is refused as a character that is no digit.
bool TryStrToInt(const std::string& text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const std::string_view s = std::string_view(text).substr(i);
    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    size_t prefix = 0;
    if (!s.empty() && (s[0] == '$' || s[0] == 'x' || s[0] == 'X'))
        prefix = 1;
    else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        prefix = 2;
    if (prefix) {
        const std::string_view digits = s.substr(prefix);
        if (digits.empty()) return false;
        uint64_t v = 0;
        size_t significant = 0;
        for (char c : digits) {
            const int d = hexDigit(c);
            if (d < 0) return false;
            if (v != 0 || d != 0) ++significant;
            // Leading zeros do not count: "$000000001" is 1, while "$100000000" has nine
            // significant digits and fails. This also keeps v within 32 bits.
            if (significant > 8) return false;
            v = v * 16 + uint64_t(d);
        }
        // The digits are a bit pattern, so "$FFFFFFFF" gives -1.
        value = int32_t(uint32_t(v));
        return true;
    }
    size_t at = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        at = 1;
    }
    if (at >= s.size()) return false;
    int64_t v = 0;
    for (; at < s.size(); ++at) {
        const char c = s[at];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // One past INT32_MAX must pass here, because "-2147483648" reaches it before the sign is
        // applied; the range check below refuses it without the minus. Testing at each digit keeps
        // v from overflowing however long the text is.
        if (v > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = int32_t(v);
    return true;
}

int32_t StrToInt(const std::string& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value)) throw EConvertError(formatMessage(messages::InvalidInteger, text));
    return value;
}

namespace {

// Null means no override, which an empty override path must stay distinct from. It points at the
// copy below, so the caller's string need not outlive the call.
const std::string* gSystemDirOverride = nullptr;
std::string gSystemDirOverrideCopy;

// For "/tmp/" a size of 6 copies it and returns 5; a size of 5 leaves the buffer alone and returns
// 6. A result not below size therefore means that nothing was written.
uint32_t deliver(const std::string& path, char* buffer, uint32_t size) {
    if (path.empty()) return 0;
    if (path.size() + 1 > size) return uint32_t(path.size() + 1);
    std::memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = '\0';
    return uint32_t(path.size());
}

bool isFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string programFolder() {
    std::string exe(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    // readlink adds no null and cuts a long path silently, so a completely filled buffer counts as
    // a failure.
    if (n <= 0 || size_t(n) >= exe.size()) return {};
    exe.resize(size_t(n));
    return exe.substr(0, exe.find_last_of('/'));
}

std::string findSystemDirectory() {
    if (gSystemDirOverride) return *gSystemDirOverride;
    const std::string folder = programFolder();
    if (folder.empty()) return {};
    // Installed, the library is where the install rules put it, reached from the program's own
    // folder. In the build tree it is <build>/system; programs live one level below <build>
    // (app/, cli/, tests/x/, bench/), or two for test programs.
    std::string installed = folder + "/" QUARVEL_STOCK_DIR_FROM_BINDIR;
    for (const std::string& dir : {installed, folder + "/../system", folder + "/../../system"}) {
        if (isFile(dir + "/SHELL32.dll")) {
            char resolved[PATH_MAX];
            return realpath(dir.c_str(), resolved) ? std::string(resolved) : dir;
        }
    }
    // No candidate holds the library; the installed location is still returned, so success does
    // not prove that the folder exists.
    return installed;
}

}  // namespace

void OverrideSystemDirectory(const std::string* path) {
    if (path) {
        gSystemDirOverrideCopy = *path;
        gSystemDirOverride = &gSystemDirOverrideCopy;
    } else {
        gSystemDirOverride = nullptr;
    }
}

uint32_t GetSystemDirectoryA(char* buffer, uint32_t size) { return deliver(findSystemDirectory(), buffer, size); }

Result<bool> CheckPrivateFolder(const std::string& folder) {
    struct stat st {};
    // lstat looks at a link itself; stat would follow it and the next test could never fire.
    if (lstat(folder.c_str(), &st) != 0) return fail(folder + " does not exist");
    if (S_ISLNK(st.st_mode)) return fail(folder + " is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return fail(folder + " is not a folder");
    if (st.st_uid != geteuid()) return fail(folder + " belongs to another user");
    // Write permission for group or others is refused: 0755 passes, 0775 does not.
    if (st.st_mode & 022) return fail(folder + " can be written by other users");
    return true;
}

uint32_t GetTempPathA(uint32_t size, char* buffer) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        // Trailing slashes go before the check, since lstat on "link/" would follow the link. A
        // lone "/" is kept.
        std::string dir = runtime;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (CheckPrivateFolder(dir).ok()) return deliver(dir + "/", buffer, size);
    }
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') base = tmp;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string dir = base + "/quarvel-" + std::to_string(geteuid());
    // Only the last folder is created, so a missing base yields 0. For user 1000 without TMPDIR
    // the result is "/tmp/quarvel-1000/".
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return 0;
    // The folder is handed out even when it is not private; the writer refuses it then, with
    // a message that says why.
    return deliver(dir + "/", buffer, size);
}

}  // namespace platform
