// A file rewritten while it is read: a child process extracts, lists and encodes every icon of a
// DLL in a loop while this process truncates the file and writes it back, a thousand times. The
// reader must never die (a truncated mapping faults past the file's new end); what it read from
// a file that changed is thrown away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "TempDir.h"
#include "iconkit/IconOutput.h"
#include "platform/formats/IconSources.h"
#include "platform/shell/Shell.h"

namespace {

struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> passes{0};
    std::atomic<uint64_t> changedSeen{0};  // reads that found the file changed under them
};

void readForever(const std::string& path, Shared& shared) {
    const qzIcon::MaskedIconOutput output;
    while (!shared.stop.load()) {
        auto file = platform::IconFile::open(path);
        if (file.ok() && (*file)->source()) {
            const platform::IconSource& source = *(*file)->source();
            for (uint32_t i = 0; i < source.groupCount() && !shared.stop.load(); i += 7) {
                (void)platform::ExtractIcon(source, i);
                (void)output.Encode(source, i, path);
            }
            (void)platform::ListIcons(source, path);
            if (source.changed()) shared.changedSeen.fetch_add(1);
        }
        uint16_t index = 3;
        (void)platform::ExtractAssociatedIcon(path, index);
        shared.passes.fetch_add(1);
    }
}

TEST(ChangingFile, ATruncatedDllNeverEndsTheReader) {
    testing_support::TempDir dir;
    const std::string stock = std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll";
    const std::string content = testing_support::readFile(stock);
    ASSERT_GT(content.size(), 500000u);
    const std::string path = dir.file("changing.dll");
    testing_support::writeFile(path, content);

    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Shared* shared = new (memory) Shared;

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(120);
        readForever(path, *shared);
        _exit(0);
    }

    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    int rounds = 0;
    for (; rounds < 1000; ++rounds) {
        // Cut the file to its headers, then write it back whole.
        ASSERT_EQ(ftruncate(fd, 4096), 0);
        usleep(150);
        ASSERT_EQ(pwrite(fd, content.data(), content.size(), 0), ssize_t(content.size()));
        usleep(150);
    }
    ::close(fd);
    shared->stop.store(true);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "the reader died of signal " + std::to_string(WTERMSIG(status)) : "exit status");
    std::printf("%d rounds, %llu reading passes, %llu found the file changed\n", rounds,
                static_cast<unsigned long long>(shared->passes.load()),
                static_cast<unsigned long long>(shared->changedSeen.load()));
    EXPECT_GT(shared->passes.load(), 0u);
    munmap(memory, sizeof(Shared));
}

}  // namespace
