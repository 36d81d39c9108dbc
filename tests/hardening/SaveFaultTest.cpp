// Saving under faults: a full disk, a file-size limit, a read-only target or folder, the folder
// taken away between open and commit, and the writer killed half-way. After each the target holds
// its old content or the whole new file, and a failed save leaves nothing beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>

#include "SolidIcon.h"
#include "TempDir.h"
#include "iconkit/qzIcon.h"
#include "platform/system/Exceptions.h"
#include "platform/system/FileStream.h"

using platform::TFileStream;
using qzIcon::TqzIcon;
using testing_support::entryCount;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

using hardening_test::solidIcon;

std::string iconBytes(platform::TColor colour) {
    platform::TMemoryStream stream;
    TqzIcon().WriteIconStream(stream, solidIcon(colour), false);
    return stream.Data();
}

// The names a save leaves beside `target` when it does not finish.
std::vector<std::string> temporariesBeside(const std::string& folder, const std::string& target) {
    const std::string prefix = TFileStream::TemporaryPrefix(target);
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
}

// Runs `body` in a forked child and gives its exit code (or 128 + signal). The child never
// returns into the test framework.
int inChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Makes the streams behave, for the life of the object, as on a file system without O_TMPFILE.
struct NamedTemporaries {
    explicit NamedTemporaries(bool on) { TFileStream::UseNamedTemporaries(on); }
    ~NamedTemporaries() { TFileStream::UseNamedTemporaries(false); }
};

// Exit codes of a child that saves and reports what happened.
enum SaveCode { Saved = 10, WriteFailed = 11, CreateFailed = 12, WrongMessage = 13, OtherError = 14 };

int saveAndReport(const std::string& path, platform::TColor colour) {
    try {
        TqzIcon().SaveIconFile(solidIcon(colour), path);
        return Saved;
    } catch (const platform::EWriteError& e) {
        return std::string(e.what()) == "Cannot write file " + path ? WriteFailed : WrongMessage;
    } catch (const platform::EFCreateError& e) {
        return std::string(e.what()) == "Cannot create file " + path ? CreateFailed : WrongMessage;
    } catch (...) {
        return OtherError;
    }
}

}  // namespace

// The new file does not fit: a small tmpfs, mounted in a private mount namespace of a child so
// that nothing outside sees it, is filled up to its last page before the save.
TEST(SaveUnderFaults, AFullDiskGivesCannotWriteFileAndKeepsTheOldContent) {
    TempDir dir;
    const std::string disk = dir.file("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    enum { MountRefused = 20, NotFull = 21, OldContentLost = 22, StrayFile = 23, NewTargetAppeared = 24 };
    const int code = inChild([&]() -> int {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=32k") != 0)
            return MountRefused;
        const std::string target = disk + "/full.ico", absent = disk + "/absent.ico";
        writeFile(target, "old content");
        // Fill every page that is left.
        {
            FILE* filler = fopen((disk + "/filler").c_str(), "wb");
            if (!filler) return NotFull;
            setvbuf(filler, nullptr, _IONBF, 0);
            const std::string block(512, 'f');
            while (fwrite(block.data(), 1, block.size(), filler) == block.size()) {}
            fclose(filler);
        }
        for (const std::string& path : {target, absent}) {
            const int saved = saveAndReport(path, 0x00336699);
            if (saved != WriteFailed) return saved;
        }
        if (readFile(target) != "old content") return OldContentLost;
        if (std::filesystem::exists(absent)) return NewTargetAppeared;
        if (entryCount(disk) != 2) return StrayFile;
        return 0;
    });
    if (code == MountRefused) GTEST_SKIP() << "no private tmpfs here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(code, 0) << "10 saved, 13 wrong message, 22 old content lost, 23 a file was left, 24 target created";
}

// The same under a file-size limit, for a target that exists and one that does not, at limits
// that cut the file at its first byte, inside the header and inside the pixels.
TEST(SaveUnderFaults, AFileSizeLimitGivesCannotWriteFileAtEveryCut) {
    const size_t full = iconBytes(0x00336699).size();
    for (const rlim_t cut : {rlim_t(0), rlim_t(6), rlim_t(62), rlim_t(full - 1)}) {
        TempDir dir;
        const std::string target = dir.file("kept.ico"), absent = dir.file("absent.ico");
        writeFile(target, iconBytes(0x00112233));
        for (const std::string& path : {target, absent}) {
            const int code = inChild([&] {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{cut, cut};
                setrlimit(RLIMIT_FSIZE, &limit);
                return saveAndReport(path, 0x00336699);
            });
            EXPECT_EQ(code, WriteFailed) << "limit " << cut << ", " << path;
        }
        EXPECT_EQ(readFile(target), iconBytes(0x00112233)) << "limit " << cut;
        EXPECT_FALSE(std::filesystem::exists(absent)) << "limit " << cut;
        EXPECT_EQ(entryCount(dir.path()), 1u) << "limit " << cut << ": no temporary file left";
    }
    // A limit the file fits under is no fault.
    TempDir dir;
    const std::string target = dir.file("fits.ico");
    const int code = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(full), rlim_t(full)};
        setrlimit(RLIMIT_FSIZE, &limit);
        return saveAndReport(target, 0x00336699);
    });
    EXPECT_EQ(code, Saved);
    EXPECT_EQ(readFile(target), iconBytes(0x00336699));
}

// A target without any write bit is refused up front, whoever we are; a new file in a folder
// that cannot be written is refused for a user without the right to write it (a child running
// as nobody), while a file there that the user may write is written in place.
TEST(SaveUnderFaults, AReadOnlyTargetOrFolderGivesCannotCreateFileAndChangesNothing) {
    TempDir dir;
    const std::string target = dir.file("readonly.ico");
    writeFile(target, "read-only content");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    EXPECT_EQ(inChild([&] { return saveAndReport(target, 0x00336699); }), CreateFailed);
    EXPECT_EQ(readFile(target), "read-only content");
    EXPECT_EQ(entryCount(dir.path()), 1u);

    if (geteuid() != 0) GTEST_SKIP() << "the read-only folder case runs as nobody, which needs root to switch to";
    const std::string folder = dir.file("locked");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string inside = folder + "/icon.ico";
    writeFile(inside, "folder content");
    ASSERT_EQ(chmod(inside.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string absent = folder + "/absent.ico";
    struct stat before {};
    ASSERT_EQ(stat(inside.c_str(), &before), 0);
    const int code = inChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 30;
        const int created = saveAndReport(absent, 0x00336699);
        return created != CreateFailed ? 40 + created : saveAndReport(inside, 0x00336699);
    });
    EXPECT_EQ(code, Saved) << "the folder is root's and 0755, so nobody cannot create a file in it (4x), but the "
                              "file is 0666";
    EXPECT_EQ(readFile(inside), iconBytes(0x00336699));
    struct stat after {};
    ASSERT_EQ(stat(inside.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(after.st_uid, 0u) << "still root's";
    EXPECT_EQ(entryCount(folder), 1u);
}

// The stream is opened (its temporary file exists), then the folder disappears or moves before
// Commit: the commit fails with the write error, creates nothing anywhere, and leaves no file.
TEST(SaveUnderFaults, TheFolderTakenAwayBeforeCommitGivesCannotWriteFile) {
    const std::string bytes = iconBytes(0x00336699);
    enum class Fault { Removed, RemovedAndRecreated, Moved };
    for (const bool named : {false, true})
        for (const Fault fault : {Fault::Removed, Fault::RemovedAndRecreated, Fault::Moved}) {
            SCOPED_TRACE(named ? "named temporaries" : "O_TMPFILE");
            const NamedTemporaries road(named);
            TempDir dir;
            const std::string folder = dir.file("folder"), moved = dir.file("moved");
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            const std::string target = folder + "/icon.ico";
            writeFile(target, "old content");
            TFileStream stream(target, platform::fmCreate);
            stream.Write(bytes.data(), bytes.size());
            ASSERT_EQ(temporariesBeside(folder, "icon.ico").size(), named ? 1u : 0u)
                << "the temporary file is made at open, with a name only where O_TMPFILE is not used";
            switch (fault) {
                case Fault::Removed: std::filesystem::remove_all(folder); break;
                case Fault::RemovedAndRecreated:
                    std::filesystem::remove_all(folder);
                    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
                    break;
                case Fault::Moved: ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0); break;
            }
            try {
                stream.Commit();
                ADD_FAILURE() << int(fault) << ": the commit reported success";
            } catch (const platform::EWriteError& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot write file " + target);
            }
            switch (fault) {
                case Fault::Removed:
                    EXPECT_FALSE(std::filesystem::exists(folder)) << "the folder is not made again";
                    break;
                case Fault::RemovedAndRecreated:
                    EXPECT_EQ(entryCount(folder), 0u) << "nothing lands in the new folder of the same name";
                    break;
                case Fault::Moved:
                    EXPECT_EQ(readFile(moved + "/icon.ico"), "old content");
                    EXPECT_EQ(temporariesBeside(moved, "icon.ico"), std::vector<std::string>{})
                        << "the temporary file is removed from where it went";
                    break;
            }
        }
}

namespace {

// Two large, different contents, so that a save takes long enough to be killed in the middle,
// each starting with a real icon file.
std::string bigContent(platform::TColor colour, char fill) {
    std::string s = iconBytes(colour);
    s.resize(384 * 1024, fill);
    return s;
}

}  // namespace

// A child saves the two contents in turn, without end; the parent kills it with SIGKILL after a
// random delay (fixed seed), 100 times for each way of making the new file. The target is
// always one whole content, never a mix, never missing. With O_TMPFILE a kill can leave a name
// only in the moment between linking the new file in and renaming it; with named temporaries
// it leaves the hidden file it was writing. Each save removes what the killed ones left, so at
// most one is ever found, and none after the next save.
TEST(SaveUnderFaults, AWriterKilledAtRandomPointsLeavesTheOldOrTheWholeNewFile) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporaries" : "O_TMPFILE");
        const NamedTemporaries road(named);
        TempDir dir;
        const std::string target = dir.file("killed.ico");
        const std::string a = bigContent(0x00112233, 'a'), b = bigContent(0x00445566, 'b');
        writeFile(target, a);
        std::mt19937 random(20261222);
        std::uniform_int_distribution<int> delayMicros(0, 4000);
        int killsThatLeftAName = 0;
        for (int round = 0; round < 100; ++round) {
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(ready[0]);
                for (uint64_t i = 0;; ++i) {
                    const std::string& next = i % 2 ? a : b;
                    try {
                        TFileStream stream(
                            target, platform::fmCreate,
                            platform::WriteOptions{i % 3 ? platform::Durability::Relaxed : platform::Durability::Flush,
                                                   false});
                        stream.Write(next.data(), next.size());
                        stream.Commit();
                    } catch (...) {
                        _exit(1);
                    }
                    if (i == 0) {
                        const char one = 1;
                        if (write(ready[1], &one, 1) != 1) _exit(2);
                    }
                }
            }
            ::close(ready[1]);
            char one = 0;
            ASSERT_EQ(read(ready[0], &one, 1), 1) << "the writer saved once";
            ::close(ready[0]);
            usleep(useconds_t(delayMicros(random)));
            ASSERT_EQ(kill(child, SIGKILL), 0);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer failed on its own";
            const std::string now = readFile(target);
            ASSERT_TRUE(now == a || now == b)
                << "round " << round << ": the target holds " << now.size() << " bytes of neither content";
            const auto left = temporariesBeside(dir.path(), "killed.ico");
            ASSERT_LE(left.size(), 1u) << "round " << round << ": each save clears what the killed ones left";
            for (const std::string& name : left) {
                ASSERT_EQ(name.size(), std::string(".killed.ico.quarvel-").size() + 16) << name;
                EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 20), std::string::npos) << name;
            }
            killsThatLeftAName += int(left.size());
        }
        RecordProperty(named ? "KillsThatLeftANameNamed" : "KillsThatLeftANameUnnamed", killsThatLeftAName);
        if (named) {
            EXPECT_GT(killsThatLeftAName, 0) << "no kill landed inside a save; the test did not test";
        }

        // The next save into the folder leaves nothing but the target.
        TFileStream stream(target, platform::fmCreate);
        stream.Write(a.data(), a.size());
        stream.Commit();
        EXPECT_EQ(temporariesBeside(dir.path(), "killed.ico"), std::vector<std::string>{});
        EXPECT_EQ(entryCount(dir.path()), 1u);
        EXPECT_EQ(readFile(target), a);
    }
}

// The sweep's own rules, on files made by hand: only our pattern, only regular files of ours,
// and only those no running save holds (a save locks its temporary file until it is renamed),
// whatever their age and whichever target of the folder they were for.
TEST(SaveUnderFaults, TheSweepRemovesOnlyTemporariesThatNoRunningSaveHolds) {
    TempDir dir;
    const std::string target = dir.file("icon.ico");
    writeFile(target, "target");
    struct Planted {
        std::string name;
        bool removed;
    };
    const std::vector<Planted> planted = {
        {".icon.ico.quarvel-0123456789abcdef", true},
        {".icon.ico.quarvel-fedcba9876543210", true},                       // however young
        {".other.ico.quarvel-0123456789abcdef", true},                      // another target's, in the same folder
        {"." + std::string(229, 'n') + ".quarvel-00000000000000ab", true},  // a long name, cut to fit
        {".icon.ico.quarvel-0123456789abcde", false},                       // 15 digits
        {".icon.ico.quarvel-0123456789abcdef0", false},                     // 17 digits
        {".icon.ico.quarvel-0123456789ABCDEF", false},                      // not our digits
        {"icon.ico.quarvel-0123456789abcdef", false},                       // not hidden
        {"..quarvel-0123456789abcdef", false},                              // no name before the mark
        {".held.ico.quarvel-0123456789abcdef", false},                      // a save in progress holds it
        {".nobodys.ico.quarvel-0123456789abcdef", false},                   // another user's
    };
    for (const Planted& p : planted) writeFile(dir.file(p.name), "left over");
    const int held = ::open(dir.file(".held.ico.quarvel-0123456789abcdef").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(dir.file(".nobodys.ico.quarvel-0123456789abcdef").c_str(), 65534, 65534), 0);
    }
    // A directory of the same pattern is not a file of ours to remove.
    const std::string folderName = ".icon.ico.quarvel-00000000000000aa";
    ASSERT_EQ(mkdir(dir.file(folderName).c_str(), 0700), 0);
    TFileStream::SweepStaleTemporaries(target);
    for (const Planted& p : planted) {
        if (!root && p.name.rfind(".nobodys", 0) == 0) continue;
        EXPECT_EQ(!std::filesystem::exists(dir.file(p.name)), p.removed) << p.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.file(folderName)));
    EXPECT_EQ(readFile(target), "target");
    // Once the save that held it is gone, so is its leftover.
    ::close(held);
    TFileStream::SweepFolder(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir.file(".held.ico.quarvel-0123456789abcdef")));
}
