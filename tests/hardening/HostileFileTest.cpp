// Hostile files through every reader the program has: the count, the extraction, the listing, and
// the icon loader (TIcon and TPicture, as the preview reads tmp.ico back). Each case holds no
// icons, or the loader fails with its documented message; none is read whole, none makes memory
// grow past a bound. Every case runs in a child process with an alarm, so a reader that blocks
// fails the test instead of hanging it, and the child's peak memory and bytes read are its own.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "HostileFiles.h"
#include "TempDir.h"
#include "platform/formats/IconLoading.h"
#include "platform/graphics/Graphics.h"
#include "platform/shell/Shell.h"
#include "platform/system/Exceptions.h"

using testing_support::TempDir;

namespace {

constexpr uint64_t GiB = 1024ull * 1024 * 1024;
constexpr uint64_t MiB = 1024ull * 1024;

// What one child saw, sent back through a pipe.
struct Seen {
    int32_t count = -1;
    bool extracted = false;
    int32_t listed = -1;
    char iconMessage[8192] = {};     // LoadIconFromFile; empty when it loaded
    char pictureMessage[8192] = {};  // LoadPictureFromFile
    uint64_t peakGrowth = 0;         // VmHWM after the readers minus VmRSS before, in bytes
    uint64_t bytesRead = 0;          // read(2) and friends, from /proc/self/io
    bool measured = false;
};

uint64_t statusField(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size())) * 1024;  // kB
    return 0;
}

uint64_t bytesReadSoFar() {
    std::ifstream in("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

template <size_t N>
void copyMessage(char (&out)[N], const std::string& text) {
    std::snprintf(out, N, "%s", text.c_str());
}

std::string loaderMessage(const std::function<void()>& load) {
    try {
        load();
        return "";
    } catch (const platform::Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    }
}

// Runs every reader on `path` in a child (as nobody when asked) and gives what it saw.
Seen readInChild(const std::string& path, bool asNobody) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        ::close(channel[0]);
        alarm(60);
        Seen seen;
        // Reset the peak so that it measures this child's readers alone.
        const bool reset = bool(std::ofstream("/proc/self/clear_refs") << "5");
        // Still dumpable after the switch, so that /proc/self stays readable.
        if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0 || prctl(PR_SET_DUMPABLE, 1) != 0)) _exit(3);
        const uint64_t rssBefore = statusField("VmRSS"), readBefore = bytesReadSoFar();
        seen.count = platform::ExtractIconCount(path);
        uint16_t index = 0;
        seen.extracted = platform::ExtractAssociatedIcon(path, index).HandleAllocated();
        seen.listed = int32_t(platform::ListIcons(path).size());
        copyMessage(seen.iconMessage, loaderMessage([&] {
                        platform::TIcon icon;
                        platform::LoadIconFromFile(icon, path);
                    }));
        copyMessage(seen.pictureMessage, loaderMessage([&] {
                        platform::TPicture picture;
                        platform::LoadPictureFromFile(picture, path);
                    }));
        const uint64_t peak = statusField("VmHWM");
        seen.peakGrowth = peak > rssBefore ? peak - rssBefore : 0;
        seen.bytesRead = bytesReadSoFar() - readBefore;
        seen.measured = reset && peak > 0;
        const bool sent = write(channel[1], &seen, sizeof seen) == ssize_t(sizeof seen);
        _exit(sent ? 0 : 4);
    }
    ::close(channel[1]);
    Seen seen;
    size_t got = 0;
    while (child > 0 && got < sizeof seen) {
        const ssize_t n = read(channel[0], reinterpret_cast<char*>(&seen) + got, sizeof seen - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(channel[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (got != sizeof seen || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << path.substr(0, 200) << ": the readers' child "
                      << (WIFSIGNALED(status) ? "died of signal " + std::to_string(WTERMSIG(status))
                                              : "exited with " + std::to_string(WEXITSTATUS(status)));
        return {};
    }
    return seen;
}

const std::string invalid = platform::messages::InvalidIcon;
const std::string readError = platform::messages::ReadError;
std::string cannotOpen(const std::string& path) { return platform::formatMessage(platform::messages::OpenError, path); }

struct HostileCase {
    const char* name;
    // Makes the file in the folder and gives its path ("" when it could not be made).
    std::function<std::string(const TempDir&)> make;
    int32_t count;   // what ExtractIconCount gives
    bool extracted;  // whether an icon comes out
    int32_t listed;  // groups the listing shows
    // The loader's message for that path; empty: it loads.
    std::function<std::string(const std::string&)> message;
    bool asNobody = false;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::string fixture(const std::string& name) { return std::string(QUARVEL_FIXTURE_DIR) + "/" + name; }

std::string made(const std::string& path, const hostile::Bytes& bytes) {
    return !bytes.empty() && hostile::writeBytes(path, bytes) ? path : std::string();
}

std::vector<HostileCase> hostileCases() {
    auto always = [](std::string m) { return [m](const std::string&) { return m; }; };
    return {
        {"a 4 GiB sparse file of zeros",
         [](const TempDir& d) { return hostile::writeSparse(d.file("zeros.ico"), 4 * GiB) ? d.file("zeros.ico") : ""; },
         0, false, 0, always(invalid)},
        {"a 4 GiB sparse icon file whose one image sits at its very end",
         [](const TempDir& d) {
             const hostile::Bytes image = hostile::readBytes(fixture("bmp8.ico")).substr(22);
             const uint64_t at = 4 * GiB - 4096;
             hostile::Bytes head = hostile::icoWith(image, 32, 32, 8).substr(0, 22);
             hostile::put32(head, 18, uint32_t(at));
             return hostile::writeSparse(d.file("far.ico"), 4 * GiB, head, at, image) ? d.file("far.ico") : "";
         },
         1, true, 1, always(invalid)},
        {"a PE whose resource directories all point back at themselves",
         [](const TempDir& d) {
             return made(d.file("loop.ico"),
                         hostile::peWithLoopingResources(hostile::readBytes(fixture("groups32.dll"))));
         },
         0, false, 0, always(invalid)},
        {"a PE+ whose icon-group directory points back at the root",
         [](const TempDir& d) {
             return made(d.file("grouploop.ico"),
                         hostile::peWithGroupTypeLoopingToRoot(hostile::readBytes(fixture("groups64.dll"))));
         },
         0, false, 0, always(invalid)},
        {"an icon file claiming 65535 entries and holding one",
         [](const TempDir& d) { return made(d.file("claims.ico"), hostile::icoClaiming(65535, 1)); }, 1, false, 1,
         always(invalid)},
        {"an icon file of 65535 complete entries",
         [](const TempDir& d) { return made(d.file("many.ico"), hostile::icoClaiming(65535, 65535)); }, 1, false, 1,
         always(invalid)},
        {"a PNG entry claiming 2^31 x 2^31 pixels",
         [](const TempDir& d) {
             return made(
                 d.file("png31.ico"),
                 hostile::icoWith(hostile::pngWith(0x80000000u, 0x80000000u, hostile::zlibOfZeros(4096)), 0, 0));
         },
         1, false, 1, always(invalid)},
        {"a PNG entry claiming (2^31 - 1) x (2^31 - 1) pixels",
         [](const TempDir& d) {
             return made(
                 d.file("pngmax.ico"),
                 hostile::icoWith(hostile::pngWith(0x7FFFFFFFu, 0x7FFFFFFFu, hostile::zlibOfZeros(4096)), 0, 0));
         },
         1, false, 1, always(invalid)},
        // The data would inflate far beyond what the header's rows need: refused before any of
        // it is inflated.
        {"a 32 x 32 PNG entry whose data would inflate to 1 GiB of zeros",
         [](const TempDir& d) {
             return made(d.file("bomb32.ico"), hostile::icoWith(hostile::pngWith(32, 32, hostile::zlibOfZeros(GiB))));
         },
         1, false, 1, always(invalid)},
        {"a 1024 x 1024 PNG entry whose data would inflate to 1 GiB of zeros",
         [](const TempDir& d) {
             return made(d.file("bomb1024.ico"),
                         hostile::icoWith(hostile::pngWith(1024, 1024, hostile::zlibOfZeros(GiB)), 0, 0));
         },
         1, false, 1, always(invalid)},
        // Not hostile, only large: a 4 MiB incompressible PNG entry is an image like any other.
        {"a 1024 x 1024 PNG entry of noise, stored uncompressed",
         [](const TempDir& d) {
             return made(d.file("noise1024.ico"),
                         hostile::icoWith(
                             hostile::pngWith(1024, 1024, hostile::zlibStored(hostile::noiseRows(1024, 1024))), 0, 0));
         },
         1, true, 1, always("")},
        {"a BMP entry of negative height",
         [](const TempDir& d) { return made(d.file("negative.ico"), hostile::icoWith(hostile::dibImage(32, -64))); }, 1,
         false, 1, always(invalid)},
        {"a BMP entry of the most negative height",
         [](const TempDir& d) {
             return made(d.file("minheight.ico"), hostile::icoWith(hostile::dibImage(32, INT32_MIN)));
         },
         1, false, 1, always(invalid)},
        {"a BMP entry whose height overflows when halved rows are counted",
         [](const TempDir& d) {
             return made(d.file("maxheight.ico"), hostile::icoWith(hostile::dibImage(32, INT32_MAX)));
         },
         1, false, 1, always(invalid)},
        {"a BMP entry whose row size overflows",
         [](const TempDir& d) {
             return made(d.file("maxwidth.ico"), hostile::icoWith(hostile::dibImage(INT32_MAX, 2)));
         },
         1, false, 1, always(invalid)},
        {"a file of 3 bytes", [](const TempDir& d) { return made(d.file("short.ico"), hostile::Bytes("\0\0\1", 3)); },
         0, false, 0, always(readError)},
        {"a path of 5000 characters",
         [](const TempDir& d) { return d.file(std::string(5000 - d.path().size() - 5, 'p') + ".ico"); }, 0, false, 0,
         cannotOpen},
        {"a FIFO",
         [](const TempDir& d) { return mkfifo(d.file("fifo.ico").c_str(), 0644) == 0 ? d.file("fifo.ico") : ""; }, 0,
         false, 0, cannotOpen},
        {"/dev/zero", [](const TempDir&) { return std::string("/dev/zero"); }, 0, false, 0, cannotOpen},
        {"a directory",
         [](const TempDir& d) { return mkdir(d.file("folder.ico").c_str(), 0755) == 0 ? d.file("folder.ico") : ""; }, 0,
         false, 0, cannotOpen},
        {"a file without read permission",
         [](const TempDir& d) {
             const std::string path = made(d.file("secret.ico"), hostile::readBytes(fixture("bmp8.ico")));
             return chmod(path.c_str(), 0) == 0 && chmod(d.path().c_str(), 0755) == 0 ? path : "";
         },
         0, false, 0, cannotOpen, /*asNobody=*/true},
        {"a loop of symbolic links",
         [](const TempDir& d) {
             return symlink("b.ico", d.file("a.ico").c_str()) == 0 && symlink("a.ico", d.file("b.ico").c_str()) == 0
                        ? d.file("a.ico")
                        : "";
         },
         0, false, 0, cannotOpen},
    };
}

}  // namespace

class HostileFiles : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, HoldNoIconsOrFailWithTheDocumentedMessageWithinBoundedMemory) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::string path = c.make(dir);
    ASSERT_FALSE(path.empty()) << "the hostile file could not be made";
    const bool asNobody = c.asNobody && geteuid() == 0;
    const Seen seen = readInChild(path, asNobody);
    EXPECT_EQ(seen.count, c.count);
    EXPECT_EQ(seen.extracted, c.extracted);
    EXPECT_EQ(seen.listed, c.listed);
    // The picture's loader goes by the name: /dev/zero has no extension.
    const std::string expected = c.message(path);
    EXPECT_EQ(std::string(seen.iconMessage), expected);
    EXPECT_EQ(std::string(seen.pictureMessage), path == "/dev/zero" ? "Unknown picture file extension (.)" : expected);

    ASSERT_TRUE(seen.measured) << "peak memory could not be measured here";
    // The limits allow 16 MiB of stored image and 6 MiB decoded; five readers run in turn, and a
    // sanitizer build holds freed memory back for a while. Far below the 1 or 4 GiB on offer.
    EXPECT_LT(seen.peakGrowth, 64 * MiB) << "the readers' peak memory grew by " << seen.peakGrowth / MiB << " MiB";
    // The loader reads a file below its size limit whole, by design (once for the icon, once for
    // the picture); nothing else is read but headers.
    struct stat st {};
    const bool loadable = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= 16 * MiB;
    EXPECT_LT(seen.bytesRead, (loadable ? 2 * uint64_t(st.st_size) : 0) + 64 * 1024)
        << "the readers read " << seen.bytesRead << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFiles, testing::ValuesIn(hostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });
