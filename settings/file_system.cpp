#include "settings/file_system.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_descriptor.h"

namespace ostrel {

int FileSystem::MakeTemp(char* pathTemplate) {
    return ::mkostemp(pathTemplate, O_CLOEXEC);
}

int FileSystem::Stat(const char* path, struct stat* st) {
    return ::stat(path, st);
}

int FileSystem::FChmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

ssize_t FileSystem::Write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}

int FileSystem::FSync(int fd) {
    return ::fsync(fd);
}

int FileSystem::Close(int fd) {
    return ::close(fd);
}

int FileSystem::Rename(const char* from, const char* to) {
    return std::rename(from, to);
}

int FileSystem::Unlink(const char* path) {
    return ::unlink(path);
}

int FileSystem::Access(const char* path, int mode) {
    return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}

int FileSystem::FStat(int fd, struct stat* st) {
    return ::fstat(fd, st);
}

int FileSystem::FChown(int fd, uid_t owner, gid_t group) {
    return ::fchown(fd, owner, group);
}

int FileSystem::Open(const char* path, int flags) {
    return ::open(path, flags | O_CLOEXEC);
}

ssize_t FileSystem::Read(int fd, void* data, std::size_t size) {
    return ::read(fd, data, size);
}

ssize_t FileSystem::PWrite(int fd, const void* data, std::size_t size, off_t offset) {
    return ::pwrite(fd, data, size, offset);
}

int FileSystem::FTruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}

int FileSystem::SyncDirectory(const char* path) {
    FileDescriptor fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return -1;
    if (::fsync(fd.get()) != 0) {
        const int err = errno;
        fd.Close();
        errno = err;
        return -1;
    }
    return fd.Close();
}

ssize_t FileSystem::ListXattr(const char* path, char* names, std::size_t size) {
    return ::listxattr(path, names, size);
}

ssize_t FileSystem::GetXattr(const char* path, const char* name, void* value, std::size_t size) {
    return ::getxattr(path, name, value, size);
}

int FileSystem::FSetXattr(int fd, const char* name, const void* value, std::size_t size) {
    return ::fsetxattr(fd, name, value, size, 0);
}

FileSystem& SystemFileSystem() {
    static FileSystem system;
    return system;
}

}  // namespace ostrel
