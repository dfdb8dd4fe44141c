#pragma once
// Ways to make a file write fail for real: as an ordinary user in a folder without write
// permission, and on a small or read-only file system of the test's own.

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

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
inline std::string mountTmpfs(const QString& dir, unsigned long flags, const char* options) {
    static const std::string privateNamespace = [] {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + std::strerror(errno);
        return std::string();
    }();
    if (!privateNamespace.empty()) return privateNamespace;
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", flags, options) != 0)
        return std::string("mount tmpfs: ") + std::strerror(errno);
    return {};
}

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
