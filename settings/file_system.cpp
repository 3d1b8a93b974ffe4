#include "settings/file_system.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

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

FileSystem& SystemFileSystem() {
    static FileSystem system;
    return system;
}

}  // namespace ostrel
