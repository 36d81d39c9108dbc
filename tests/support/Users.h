#pragma once
// Parts of a test run as another user: a forked child takes the user's ids and groups before it
// runs the body, and its exit code carries the result back. Only root can switch users, so the
// tests that use this skip themselves elsewhere.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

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
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testing_support
