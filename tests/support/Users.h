#pragma once
// Parts of a test run as another user: a forked child takes the user's ids and groups before it
// runs the body, and its exit code carries the result back. Only root can switch users, so the
// tests that use this skip themselves elsewhere.
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "TempDir.h"

namespace testing_support {

// A third user and the groups of the shared-folder cases; none needs an entry in /etc/passwd.
inline constexpr uid_t OtherUid = 4243;
inline constexpr gid_t SharedGid = 4242;  // the group that nobody is in, besides its own
inline constexpr gid_t OtherGid = 4244;   // a group that nobody is not in

struct User {
    const char* name;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

inline const User& rootUser() {
    static const User user{"root", 0, 0, {0}};
    return user;
}

inline const User& nobodyUser() {
    static const User user{"nobody", 65534, 65534, {65534, SharedGid}};
    return user;
}

inline const std::vector<User>& bothUsers() {
    static const std::vector<User> users{rootUser(), nobodyUser()};
    return users;
}

inline bool canSwitchUsers() { return geteuid() == 0; }

// Runs `body` in a forked child as `user` (umask 022) and gives its exit code, or 128 + the
// signal that ended it; 97 when the child could not become the user. The child never returns
// into the test framework.
inline int runAs(const User& user, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setgroups(user.groups.size(), user.groups.data()) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
            setresuid(user.uid, user.uid, user.uid) != 0)
            _exit(97);
        umask(022);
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

// A built program and the data folder it finds beside it, copied for a test that runs them as
// another user. The build tree lies wherever the project was cloned, often below a folder that
// only its owner may enter (a home folder of mode 0700, a folder from mktemp -d), where another
// user can neither start the program nor read the stock library. The copies sit in a fresh
// folder that everyone may enter, in the build tree's shape (bin/PROGRAM beside system/), so
// the program finds its data from its own folder just as it does in the build tree.
class ProgramCopy {
public:
    ProgramCopy(const std::string& program, const std::string& dataFolder) {
        namespace fs = std::filesystem;
        std::error_code ec;
        // Modes are set outright: the umask of whoever runs the tests may be 077.
        const auto folder = [&](const std::string& path) {
            return fs::create_directory(path, ec) && chmod(path.c_str(), 0755) == 0;
        };
        const auto copy = [&](const fs::path& from, const std::string& to, mode_t mode) {
            return fs::copy_file(from, to, ec) && chmod(to.c_str(), mode) == 0;
        };
        program_ = dir_.file("bin/" + fs::path(program).filename().string());
        dataFolder_ = dir_.file("system");
        if (chmod(dir_.path().c_str(), 0755) != 0 || !folder(dir_.file("bin")) || !copy(program, program_, 0755) ||
            !folder(dataFolder_)) {
            error_ = "cannot copy " + program + " to " + dir_.path();
            return;
        }
        for (const auto& e : fs::directory_iterator(dataFolder, ec)) {
            if (!e.is_regular_file()) continue;
            if (!copy(e.path(), dataFolder_ + "/" + e.path().filename().string(), 0644)) {
                error_ = "cannot copy " + e.path().string() + " to " + dataFolder_;
                return;
            }
        }
        if (ec) error_ = "cannot read " + dataFolder + ": " + ec.message();
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    // Empty when the copies were made, else what went wrong.
    const std::string& error() const { return error_; }
    const std::string& program() const { return program_; }
    std::string dataFile(const std::string& name) const { return dataFolder_ + "/" + name; }

    // Empty when `user` may start the copied program and read `dataName` from the copied data,
    // else why not: the system's temporary folder may itself be closed to that user.
    std::string unreachableBy(const User& user, const std::string& dataName) const {
        const std::string data = dataFile(dataName);
        const int code =
            runAs(user, [&] { return access(program_.c_str(), X_OK) == 0 && access(data.c_str(), R_OK) == 0 ? 0 : 1; });
        if (code == 0) return {};
        return std::string(user.name) + " cannot start " + program_ + " or read " + data +
               ", in the temporary folder " + std::filesystem::temp_directory_path().string();
    }

private:
    TempDir dir_;
    std::string program_, dataFolder_, error_;
};

}  // namespace testing_support
