/* SPDX-License-Identifier: MIT */
/* Preloaded into clockbench-cli to put it where a real user's file write can end: killed with
 * SIGKILL once the file's bytes are written but before it is in place (CB_KILL_AT_FSYNC), or on
 * a file system without unnamed files (CB_NO_TMPFILE). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>

int fsync(int fd) {
    if (getenv("CB_KILL_AT_FSYNC"))
        raise(SIGKILL);
    int (*real)(int);
    *(void**)&real = dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}

static int openatWith(const char* name, int dir, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && getenv("CB_NO_TMPFILE")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int (*real)(int, const char*, int, ...);
    *(void**)&real = dlsym(RTLD_NEXT, name);
    return real(dir, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    return openatWith("openat", dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    return openatWith("openat64", dir, path, flags, mode);
}
