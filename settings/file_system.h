#pragma once
// The file-system calls the settings writer makes, behind a seam so that
// tests can make each step fail in turn or stand in other facts (a folder
// that refuses new files, a file with several links). Each returns what the
// POSIX call returns and leaves errno set on failure.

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

    // faccessat(AT_EACCESS): whether this process may write the path.
    virtual int Access(const char* path, int mode);
    virtual int FStat(int fd, struct stat* st);
    virtual int FChown(int fd, uid_t owner, gid_t group);
    virtual int Open(const char* path, int flags);  // open(O_CLOEXEC added)
    virtual ssize_t Read(int fd, void* data, std::size_t size);
    virtual ssize_t PWrite(int fd, const void* data, std::size_t size, off_t offset);
    virtual int FTruncate(int fd, off_t length);
    // Opens the directory, fsyncs it and closes it again: makes a rename in
    // it durable.
    virtual int SyncDirectory(const char* path);
    // listxattr(2), getxattr(2) and fsetxattr(2): the extended attributes
    // (access control lists among them) a replacement file must carry over.
    virtual ssize_t ListXattr(const char* path, char* names, std::size_t size);
    virtual ssize_t GetXattr(const char* path, const char* name, void* value, std::size_t size);
    virtual int FSetXattr(int fd, const char* name, const void* value, std::size_t size);
};

// The real calls.
FileSystem& SystemFileSystem();

}  // namespace ostrel
