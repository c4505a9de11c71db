#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/failure_numbers.h"

namespace horavel {

namespace {

bool DirectoryOf(const std::string& path, std::string& dir) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  dir = slash == 0 ? "/" : path.substr(0, slash);
  return true;
}

}  // namespace

int FailureForErrno(int err, const std::string& path) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT: {
      std::string dir;
      struct stat st{};
      if (path.empty()) return failure::kBadFileName;
      if (DirectoryOf(path, dir) && stat(dir.c_str(), &st) != 0) return failure::kPathNotFound;
      return failure::kFileNotFound;
    }
    case ENOTDIR:
      return failure::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return failure::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return failure::kDiskFull;
    case EMFILE:
    case ENFILE:
      return failure::kTooManyFiles;
    case EEXIST:
      return failure::kFileAlreadyExists;
    case EXDEV:
      return failure::kRenameAcrossDisks;
    case EISDIR:
    case ELOOP:
      return failure::kPathFileAccessError;
    case ENAMETOOLONG:
    case EINVAL:
      return failure::kBadFileName;
    case EBADF:
      return failure::kBadFileNameOrNumber;
    case ENOMEM:
      return failure::kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return failure::kDeviceUnavailable;
    default:
      return failure::kDeviceIoError;
  }
}

PosixFiles::~PosixFiles() { CloseAll(); }

int PosixFiles::Open(const std::string& path, OpenMode mode, FileHandle& handle) {
  handle = kNoFile;
  if (path.empty()) return failure::kBadFileName;
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kReadCreate: flags |= O_RDONLY | O_CREAT; break;
    case OpenMode::kReadWrite: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::kAppend: flags |= O_WRONLY | O_APPEND | O_CREAT; break;
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return FailureForErrno(errno, path);
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return failure::kPathFileAccessError;
  }
  open_.insert(fd);
  handle = fd;
  return 0;
}

int PosixFiles::ReadAt(FileHandle handle, std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) {
  got = 0;
  if (!open_.contains(handle)) return failure::kBadFileNameOrNumber;
  while (got < buffer.size()) {
    ssize_t n = ::pread(handle, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailureForErrno(errno, "");
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixFiles::WriteAt(FileHandle handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (!open_.contains(handle)) return failure::kBadFileNameOrNumber;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(handle, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF ? failure::kBadFileMode : FailureForErrno(errno, "");
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixFiles::Append(FileHandle handle, std::span<const std::uint8_t> bytes) {
  if (!open_.contains(handle)) return failure::kBadFileNameOrNumber;
  // One write call, so that a line from another node cannot land inside ours.
  for (;;) {
    ssize_t n = ::write(handle, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailureForErrno(errno, "");
    if (static_cast<std::size_t>(n) != bytes.size()) return failure::kDiskFull;
    return 0;
  }
}

int PosixFiles::Length(FileHandle handle, std::uint64_t& length) {
  length = 0;
  if (!open_.contains(handle)) return failure::kBadFileNameOrNumber;
  struct stat st{};
  if (fstat(handle, &st) != 0) return FailureForErrno(errno, "");
  length = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int PosixFiles::Close(FileHandle handle) {
  if (!open_.erase(handle)) return 0;
  return ::close(handle) == 0 || errno == EINTR ? 0 : FailureForErrno(errno, "");
}

void PosixFiles::CloseAll() {
  for (int fd : open_) ::close(fd);
  open_.clear();
}

int PosixFiles::Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : FailureForErrno(errno, path);
}

int PosixFiles::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : FailureForErrno(errno, from);
}

int PosixFiles::Lock(const std::string& lockPath, FileHandle& handle) {
  int failed = Open(lockPath, OpenMode::kReadWrite, handle);
  if (failed) return failed;
  // Open-file-description locks belong to this descriptor alone: closing some
  // other descriptor of the same file does not drop them.
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (fcntl(handle, F_OFD_SETLKW, &lock) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    Close(handle);
    handle = kNoFile;
    return FailureForErrno(err, lockPath);
  }
  return 0;
}

int PosixFiles::Unlock(FileHandle handle) { return Close(handle); }

}  // namespace horavel
