#pragma once
// The built window program run as a process of its own, with some environment variables set and
// those of the same names (or prefixes) left out of this process's; ended (SIGTERM, then reaped)
// when the object goes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace testing_support {

// Where the program runs and where its output goes (empty: as this process has it).
struct ProcessPlaces {
    std::string workingDirectory;
    std::string standardOutput;  // a file, created or truncated
    std::string standardError;
};

class ProgramProcess {
public:
    // setEnvironment: "NAME=value" entries; leaveOut: prefixes of this process's variables that
    // are not handed on (the names set are always left out).
    ProgramProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& setEnvironment, std::vector<std::string> leaveOut = {},
                   const ProcessPlaces& places = {}) {
        for (const std::string& e : setEnvironment) leaveOut.push_back(e.substr(0, e.find('=') + 1));
        std::vector<std::string> env = setEnvironment;
        for (char** e = environ; *e; ++e) {
            bool keep = true;
            for (const std::string& prefix : leaveOut) keep = keep && std::string_view(*e).rfind(prefix, 0) != 0;
            if (keep) env.push_back(*e);
        }
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!places.workingDirectory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, places.workingDirectory.c_str());
        if (!places.standardOutput.empty())
            posix_spawn_file_actions_addopen(&actions, 1, places.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        if (!places.standardError.empty())
            posix_spawn_file_actions_addopen(&actions, 2, places.standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;
    ~ProgramProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }
    bool running() const {
        if (pid_ <= 0) return false;
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }
    // Waits up to `seconds` for the program to end by itself: its exit status, 128 + the signal
    // that ended it, or -1 when it did not end (it is ended when this object goes).
    int finish(int seconds) {
        for (int i = 0; pid_ > 0 && i < seconds * 50; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(20000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace testing_support
