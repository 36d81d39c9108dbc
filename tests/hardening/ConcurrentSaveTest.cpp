// Saves beside other writers: a second process looping on the same scratch file while the
// first writes and reads back its own icon, and threads that save while another watches the
// process umask. Each runs as root and as nobody (in a forked child).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "SolidIcon.h"
#include "TempDir.h"
#include "Users.h"
#include "iconkit/qzIcon.h"
#include "platform/formats/IconLoading.h"
#include "platform/system/Exceptions.h"
#include "platform/system/FileStream.h"

using platform::TFileStream;
using qzIcon::TqzIcon;
using testing_support::runAs;
using testing_support::TempDir;
using testing_support::User;

namespace {

using hardening_test::solidIcon;

const platform::WriteOptions scratch{platform::Durability::Relaxed, true};

// The colour of the first pixel of an icon file's content, or 1 (not a colour the writers use)
// where it does not decode.
platform::TColor colourOf(const std::string& content) {
    platform::TIcon icon;
    try {
        platform::LoadIconFromStream(icon, content.data(), content.size());
    } catch (const platform::Exception&) {
        return 1;
    }
    return icon.Image()->colour[0];
}

// A second writer: saves its own icon to `path` without end, until killed.
pid_t startForeignWriter(const User& user, const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(user.groups.size(), user.groups.data()) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
            setresuid(user.uid, user.uid, user.uid) != 0)
            _exit(97);
        const platform::TIcon foreign = solidIcon(0x000000FF);
        for (;;) {
            try {
                TqzIcon().SaveIconFile(foreign, path, scratch);
            } catch (...) {}
        }
    }
    return child;
}

// Exit codes of the reading child: 0, or where it went wrong.
enum { Clean = 0, SaveFailed = 30, ForeignRead = 31 };

}  // namespace

// 1000 saves of the scratch file, each read back through the descriptor it was written through,
// while another process replaces the same file as fast as it can: every read-back is the icon
// this save wrote. Read back by name, the same loop does see the other writer's icon (counted,
// to show the race is real here).
TEST(ScratchReadBack, ASecondWriterOnTheSameFileNeverShowsThroughTheReadBack) {
    if (!testing_support::canSwitchUsers()) GTEST_SKIP() << "needs root to run as two users";
    for (const User& user : testing_support::bothUsers()) {
        SCOPED_TRACE(user.name);
        TempDir dir;
        ASSERT_EQ(chown(dir.path().c_str(), user.uid, user.gid), 0);
        const std::string path = dir.file("tmp.ico");
        const pid_t writer = startForeignWriter(user, path);
        ASSERT_GT(writer, 0);
        const std::string counts = dir.file("by-name-foreign");
        const int code = runAs(user, [&] {
            int byNameForeign = 0;
            for (int i = 0; i < 1000; ++i) {
                const platform::TColor own = platform::TColor(0x00010000 * uint32_t(1 + i % 200));
                std::string readBack;
                try {
                    TqzIcon().SaveIconFile(solidIcon(own), path, scratch, readBack);
                } catch (const platform::Exception&) {
                    return int(SaveFailed);
                }
                if (colourOf(readBack) != own) return int(ForeignRead);
                // The old way, by name, for comparison.
                std::ifstream in(path, std::ios::binary);
                const std::string byName((std::istreambuf_iterator<char>(in)), {});
                if (colourOf(byName) != own) ++byNameForeign;
            }
            std::ofstream(counts) << byNameForeign;
            return int(Clean);
        });
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        EXPECT_EQ(code, Clean) << "30: a save failed, 31: a foreign picture came back";
        std::ifstream in(counts);
        int byNameForeign = -1;
        in >> byNameForeign;
        RecordProperty(std::string("ForeignByName_") + user.name, byNameForeign);
        std::cout << user.name << ": read back by name, " << byNameForeign << " of 1000 were the other writer's\n";
    }
}

namespace {

// The umask the kernel reports for this process, from /proc (no call that changes it).
int umaskNow() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return std::stoi(line.substr(6), nullptr, 8);
    return -1;
}

}  // namespace

// A thread reads the process umask without end while another creates and replaces files: it
// never sees anything but the umask set, and the new files get 0666 less that umask.
TEST(UmaskDuringSaves, NoSaveChangesTheProcessUmaskAndNewFilesGetTheirModeAtCreation) {
    if (umaskNow() < 0) GTEST_SKIP() << "no Umask line in /proc/self/status";
    if (!testing_support::canSwitchUsers()) GTEST_SKIP() << "needs root to run as two users";
    for (const User& user : testing_support::bothUsers()) {
        for (const mode_t mask : {mode_t(027), mode_t(0)}) {
            SCOPED_TRACE(std::string(user.name) + ", umask " + std::to_string(mask));
            TempDir dir;
            ASSERT_EQ(chown(dir.path().c_str(), user.uid, user.gid), 0);
            const std::string folder = dir.path();
            enum { Changed = 40, WrongMode = 41, Failed = 42 };
            const int code = runAs(user, [&] {
                umask(mask);
                std::atomic<bool> done{false};
                std::atomic<int> seen{int(mask)};
                std::thread watcher([&] {
                    while (!done) {
                        const int now = umaskNow();
                        if (now != int(mask)) seen = now;
                    }
                });
                int result = 0;
                for (int i = 0; i < 300 && result == 0; ++i) {
                    const std::string path = folder + "/f" + std::to_string(i % 100) + ".ico";
                    try {
                        TqzIcon().SaveIconFile(solidIcon(0x00112233), path);
                    } catch (...) {
                        result = Failed;
                    }
                    struct stat st {};
                    if (result == 0 && (stat(path.c_str(), &st) != 0 || (st.st_mode & 0777) != (0666 & ~mask)))
                        result = WrongMode;
                }
                done = true;
                watcher.join();
                if (result == 0 && seen != int(mask)) result = Changed;
                return result;
            });
            EXPECT_EQ(code, 0) << "40: another thread saw the umask change, 41: a wrong mode, 42: a save failed";
        }
    }
}
