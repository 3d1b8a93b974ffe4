#pragma once
// The few file-system calls the settings writer makes, behind a seam so that
// tests can make each step fail in turn. Each returns what the POSIX call
// returns and leaves errno set on failure.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace ostrel {

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual int MakeTemp(char* pathTemplate);  // mkostemp(O_CLOEXEC)
    virtual int Stat(const char* path, struct stat* st);
    virtual int FChmod(int fd, mode_t mode);
    virtual ssize_t Write(int fd, const void* data, std::size_t size);
    virtual int FSync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char* from, const char* to);
    virtual int Unlink(const char* path);
};

// The real calls.
FileSystem& SystemFileSystem();

}  // namespace ostrel
