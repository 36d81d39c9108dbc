/* Preloaded into quarvel-cli by the name-race test: just before the program gives a new file
   the name QUARVEL_TEST_PLANT_NAME (by linkat, renameat or renameat2), a file of the user's own
   appears at that name, once, as a second run into the same folder or the user would put it
   there between the program's look and its commit. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int planted;

/* ISO C converts no object pointer to a function pointer, so dlsym's answer is copied into
   one instead, as POSIX allows. */
static void next(const char* symbol, void* function, size_t size) {
    void* found = dlsym(RTLD_NEXT, symbol);
    memcpy(function, &found, size);
}

static void plant(int dirfd, const char* newpath) {
    const char* name = getenv("QUARVEL_TEST_PLANT_NAME");
    if (planted || !name || !newpath || strcmp(newpath, name) != 0) return;
    planted = 1;
    const int fd = openat(dirfd, newpath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    static const char text[] = "the user's own file";
    if (write(fd, text, sizeof text - 1) < 0) perror("plant");
    close(fd);
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
    plant(newdirfd, newpath);
    int (*real)(int, const char*, int, const char*, int);
    next("linkat", &real, sizeof real);
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    plant(newdirfd, newpath);
    int (*real)(int, const char*, int, const char*);
    next("renameat", &real, sizeof real);
    return real(olddirfd, oldpath, newdirfd, newpath);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
    plant(newdirfd, newpath);
    int (*real)(int, const char*, int, const char*, unsigned int);
    next("renameat2", &real, sizeof real);
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}
