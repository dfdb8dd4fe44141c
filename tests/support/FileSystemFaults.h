#pragma once
// Ways to make a file write fail for real: as an ordinary user in a folder without write
// permission, and on a small or read-only file system of the test's own.

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
// A mode does not lock a file or folder on Windows (an access list does, and Wine keeps none),
// and there is no file system of a test's own: those tests are skipped there, saying so.
#define SKIP_WITHOUT_FILE_MODES()                                                                  \
    GTEST_SKIP() << "Windows locks files by access lists, not by modes, and Wine keeps none"

template <class F> void asOrdinaryUser(F f) {
    f();
}

inline std::string mountTmpfs(const QString&, unsigned long, const char*) {
    return "Windows has no small file system of a test's own (tmpfs)";
}
inline const std::string& privateMounts() {
    static const std::string why = "Windows has no mounts of a program's own";
    return why;
}

// The POSIX calls those tests name, so that they build; each fails, and none is reached.
inline constexpr unsigned long MS_RDONLY = 1, MS_REMOUNT = 2;
inline constexpr int MNT_DETACH = 2, RLIMIT_FSIZE = 1, SIGXFSZ = 25;
struct rlimit {
    unsigned long long rlim_cur = 0, rlim_max = 0;
};
inline int mount(const char*, const char*, const char*, unsigned long, const void*) {
    return -1;
}
inline int umount2(const char*, int) {
    return -1;
}
inline int getrlimit(int, rlimit*) {
    return -1;
}
inline int setrlimit(int, const rlimit*) {
    return -1;
}
#else
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#define SKIP_WITHOUT_FILE_MODES() static_cast<void>(0)

// Root may write anywhere: the write runs as an ordinary user, so a folder's mode applies.
template <class F> void asOrdinaryUser(F f) {
    const bool root = ::geteuid() == 0;
    if (root && ::seteuid(65534) != 0) {
        ADD_FAILURE() << "seteuid: " << std::strerror(errno);
        return;
    }
    f();
    if (root && ::seteuid(0) != 0) std::abort();
}

// Mounts made here live in a mount namespace of this thread alone, so they go with the test and
// never show to the rest of the machine. Empty on success, else why it is not possible.
// The test program's own mounts, which nothing outside it sees; why not, where it cannot have
// them. A mount namespace belongs to the thread that made it and to the threads it starts
// after, so the test programs make it first thing, before any thread (the program's own start
// threads that write flights).
inline const std::string& privateMounts() {
    static const std::string why = [] {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + std::strerror(errno);
        return std::string();
    }();
    return why;
}

inline std::string mountTmpfs(const QString& dir, unsigned long flags, const char* options) {
    if (!privateMounts().empty()) return privateMounts();
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", flags, options) != 0)
        return std::string("mount tmpfs: ") + std::strerror(errno);
    return {};
}
#endif

// Small file systems of the test's own on which a write fails, and the reason it then names.
struct DiskFault {
    const char* name;
    unsigned long flags;
    const char* options;
    const char* text;
    bool partial; // a part of the file was written before the failure
};
inline constexpr DiskFault DiskFaults[] = {
    {"a disk that fills up", 0, "size=16k", "Datenträger voll", true},
    {"a read-only disk", MS_RDONLY, "size=64k", "Schreibgeschützter Datenträger", false},
};
