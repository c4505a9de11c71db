/*
 * Carries out file operations with POSIX calls and turns their errno values into failure numbers.
 * OpenFile owns one handle and passes each call to the Files object that opened it; PosixFiles
 * does the work, resolving relative names against a directory descriptor taken in its constructor.
 * Open records every descriptor in open_, and the operations on a handle look there first, so a
 * closed or foreign handle gets 52 instead of reaching the system. Locks are open-file-description
 * locks, and one lock file's descriptor is kept in keptLock_ for the next Lock.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/failure_numbers.h"

namespace horavel {

// The file held so far is closed first and the result of that closing is dropped; a caller that
// needs it calls Close beforehand. Clearing the other handle leaves a single owner, so the
// descriptor is not closed twice.
OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    Close();
    files_ = other.files_;
    handle_ = other.handle_;
    other.handle_ = kNoFile;
  }
  return *this;
}

int OpenFile::Open(Files& files, const std::string& path, OpenMode mode) {
  // An earlier file is let go even when the new opening then fails, so the object never falls back
  // to the old file.
  Close();
  files_ = &files;
  return files.Open(path, mode, handle_);
}

int OpenFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) {
  got = 0;
  // files_ is null until the first Open, so the handle has to be tested before the pointer is
  // used. The same test guards the operations below.
  if (!IsOpen()) return failure::kBadFileNameOrNumber;
  return files_->ReadAt(handle_, offset, buffer, got);
}

int OpenFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  return IsOpen() ? files_->WriteAt(handle_, offset, bytes) : failure::kBadFileNameOrNumber;
}

int OpenFile::Append(std::span<const std::uint8_t> bytes) {
  return IsOpen() ? files_->Append(handle_, bytes) : failure::kBadFileNameOrNumber;
}

int OpenFile::Length(std::uint64_t& length) {
  length = 0;
  return IsOpen() ? files_->Length(handle_, length) : failure::kBadFileNameOrNumber;
}

int OpenFile::Truncate(std::uint64_t length) {
  return IsOpen() ? files_->Truncate(handle_, length) : failure::kBadFileNameOrNumber;
}

int OpenFile::Sync() { return IsOpen() ? files_->Sync(handle_) : failure::kBadFileNameOrNumber; }

int OpenFile::Close() {
  if (!IsOpen()) return 0;
  FileHandle handle = handle_;
  // The handle is forgotten before the closing is tried. After a failed close the destructor
  // therefore does not try again, when the system may already have given the number to another
  // file.
  handle_ = kNoFile;
  return files_->Close(handle);
}

// ENOENT is always 53 here, since errno alone cannot tell a missing file from a missing folder.
// Open, Remove and Rename ask MissingFailure in that case. A value without a case of its own
// becomes 57.
int FailureForErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return failure::kFileNotFound;
    case ENOTDIR: return failure::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return failure::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return failure::kDiskFull;
    case EMFILE:
    case ENFILE: return failure::kTooManyFiles;
    case EEXIST: return failure::kFileAlreadyExists;
    case EXDEV: return failure::kRenameAcrossDisks;
    case EISDIR:
    case ELOOP: return failure::kPathFileAccessError;
    case ENAMETOOLONG:
    case EINVAL: return failure::kBadFileName;
    case EBADF: return failure::kBadFileNameOrNumber;
    case ENOMEM: return failure::kOutOfMemory;
    case ENXIO:
    case ENODEV: return failure::kDeviceUnavailable;
    case EAGAIN: return failure::kDeviceUnavailable;
    default: return failure::kDeviceIoError;
  }
}

// The words fit what Open, Remove and the like mean by a number: 68 reads as "not a regular file"
// because Open answers it for FIFOs and devices. Numbers without words keep their value, so 67
// gives "failure 67".
std::string FailureText(int failure) {
  switch (failure) {
    case failure::kFileNotFound: return "no such file";
    case failure::kPathNotFound: return "no such directory";
    case failure::kPermissionDenied: return "permission denied";
    case failure::kDiskFull: return "the disk is full";
    case failure::kDeviceIoError: return "input/output error";
    case failure::kPathFileAccessError: return "a directory, not a file";
    case failure::kDeviceUnavailable: return "not a regular file";
    case failure::kFileAlreadyExists: return "the name is taken";
    case failure::kInputPastEnd: return "the file shrank while it was read";
    default: return "failure " + std::to_string(failure);
  }
}

PosixFiles::PosixFiles(const std::string& directory) {
  // O_PATH gives a descriptor that only serves as a starting point for the calls ending in "at".
  // If the folder cannot be opened, directory_ stays negative and relative names fail later with
  // EBADF, while absolute paths still work because they ignore it.
  directory_ = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

PosixFiles::~PosixFiles() {
  CloseAll();
  if (directory_ >= 0) ::close(directory_);
}

// Looks only at the folder part of the name. For "users/a.usr" it tests "users": 53 when that
// exists, 76 when it does not. A name without a slash lies in the starting folder and gives 53,
// and "/a.usr" tests "/" rather than an empty name.
int PosixFiles::MissingFailure(const std::string& path) const {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return failure::kFileNotFound;
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st{};
  return fstatat(directory_, dir.c_str(), &st, 0) == 0 ? failure::kFileNotFound : failure::kPathNotFound;
}

int PosixFiles::Open(const std::string& path, OpenMode mode, FileHandle& handle) {
  handle = kNoFile;
  if (path.empty()) return failure::kBadFileName;
  // Never blocks on a FIFO or a device: such a file is refused below.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // No mode has O_TRUNC, so opening never empties a file that is already there.
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kReadCreate: flags |= O_RDONLY | O_CREAT; break;
    case OpenMode::kReadWrite: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::kReadWriteExisting: flags |= O_RDWR; break;
    case OpenMode::kAppend: flags |= O_WRONLY | O_APPEND | O_CREAT; break;
    // O_EXCL follows no link, not even one that points nowhere.
    case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  // The permission bits matter only when the file is created, and the process's umask is taken off
  // them.
  int fd = ::openat(directory_, path.c_str(), flags, 0666);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return MissingFailure(path);
    // A FIFO without a reader refuses a writer with ENXIO.
    return FailureForErrno(err);
  }
  struct stat st{};
  // The check is made on the descriptor, not on the name, so it concerns the very file that was
  // opened. A directory opens without error for reading and is caught here; for writing the system
  // refuses it with EISDIR, and both ways end in 75.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool directory = S_ISDIR(st.st_mode);
    ::close(fd);
    return directory ? failure::kPathFileAccessError : failure::kDeviceUnavailable;
  }
  // Blocking from here on. A flags word that cannot be read is not guessed
  // at: set from -1 it would switch on every flag (O_APPEND, O_DIRECT ...).
  int status = fcntl(fd, F_GETFL);
  if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    // Saved before the close, which may change errno.
    int err = errno;
    ::close(fd);
    return FailureForErrno(err);
  }
  // Only now does the handle count as open; the refusals above close the descriptor themselves
  // because CloseAll would not find it.
  open_[fd] = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  handle = fd;
  return 0;
}

bool PosixFiles::SameFile(FileHandle handle, const std::string& path) {
  auto at = open_.find(handle);
  if (at == open_.end() || path.empty()) return false;
  // One stat of the name against what the descriptor was when opened: the
  // descriptor itself keeps its file, so the two differ once anything else
  // has taken the name.
  struct stat st{};
  if (fstatat(directory_, path.c_str(), &st, 0) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == at->second.device &&
         static_cast<std::uint64_t>(st.st_ino) == at->second.inode;
}

int PosixFiles::ReadAt(FileHandle handle, std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) {
  got = 0;
  if (!open_.contains(handle)) return failure::kBadFileNameOrNumber;
  // A single pread may give less than was asked for, so reading goes on until the buffer is full
  // or the file ends. With 100 bytes left and a buffer of 128, got ends at 100 and the answer is
  // still 0; the caller has to compare got with what it needs.
  while (got < buffer.size()) {
    ssize_t n = ::pread(handle, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailureForErrno(errno);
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
      // The handle is known to be open, so EBADF here means it was opened without write access:
      // 54, not 52.
      return errno == EBADF ? failure::kBadFileMode : FailureForErrno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixFiles::Append(FileHandle handle, std::span<const std::uint8_t> bytes) {
  // The end of the file is found by O_APPEND, which only kAppend sets. A handle opened in another
  // mode would write at the descriptor's own position, which pread and pwrite do not move.
  if (!open_.contains(handle)) return failure::kBadFileNameOrNumber;
  // One write call, so that a line from another node cannot land inside ours.
  for (;;) {
    ssize_t n = ::write(handle, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailureForErrno(errno);
    // A short write is reported, not continued: the rest would need a second call, and another
    // node's line could get in between. The bytes already written stay in the file.
    if (static_cast<std::size_t>(n) != bytes.size()) return failure::kDiskFull;
    return 0;
  }
}

int PosixFiles::Length(FileHandle handle, std::uint64_t& length) {
  length = 0;
  if (!open_.contains(handle)) return failure::kBadFileNameOrNumber;
  struct stat st{};
  if (fstat(handle, &st) != 0) return FailureForErrno(errno);
  length = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int PosixFiles::Truncate(FileHandle handle, std::uint64_t length) {
  if (!open_.contains(handle)) return failure::kBadFileNameOrNumber;
  while (::ftruncate(handle, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return FailureForErrno(errno);
  }
  return 0;
}

int PosixFiles::Sync(FileHandle handle) {
  if (!open_.contains(handle)) return failure::kBadFileNameOrNumber;
  while (::fsync(handle) != 0) {
    if (errno != EINTR) return FailureForErrno(errno);
  }
  return 0;
}

int PosixFiles::Close(FileHandle handle) {
  if (!open_.erase(handle)) return 0;
  if (handle == keptLock_.handle) keptLock_ = {};
  // EINTR counts as closed and is not retried: Linux has released the descriptor by then, and a
  // second close could hit a file that was given the same number.
  return ::close(handle) == 0 || errno == EINTR ? 0 : FailureForErrno(errno);
}

void PosixFiles::CloseAll() {
  // Closes directly because Close would erase entries from the map being walked. Handles still
  // held elsewhere are stale afterwards and must not be used again, as a later Open may receive
  // the same number.
  for (const auto& [fd, identity] : open_) ::close(fd);
  open_.clear();
  keptLock_ = {};
}

int PosixFiles::Remove(const std::string& path) {
  if (::unlinkat(directory_, path.c_str(), 0) == 0) return 0;
  return errno == ENOENT ? MissingFailure(path) : FailureForErrno(errno);
}

int PosixFiles::Rename(const std::string& from, const std::string& to) {
  if (::renameat(directory_, from.c_str(), directory_, to.c_str()) != 0)
    return errno == ENOENT ? MissingFailure(from) : FailureForErrno(errno);
  // The new name goes to the disk, too, before the caller goes on. The
  // rename has happened either way, so a folder that cannot be flushed does
  // not make it a failure.
  auto slash = to.find_last_of('/');
  // The folder holding the new name: "." for "a.usr", "/" for "/a.usr", "data" for "data/a.usr".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  int fd = ::openat(directory_, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
  }
  return 0;
}

int PosixFiles::FollowLinks(const std::string& path, std::string& target) {
  target = path;
  // No more links in a row than the system itself follows.
  for (int links = 0; links < 40; ++links) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlinkat(directory_, target.c_str(), buffer, sizeof buffer);
    if (n < 0) {
      // EINVAL: a file that is no link, the end of the chain.
      if (errno == EINVAL || errno == ENOENT) return 0;
      return FailureForErrno(errno);
    }
    // A target that fills the buffer may have been cut short.
    if (n == 0 || static_cast<std::size_t>(n) == sizeof buffer) return failure::kBadFileName;
    std::string next(buffer, static_cast<std::size_t>(n));
    auto slash = target.find_last_of('/');
    // A relative target starts at the link's folder: if "data/a.usr" points to "b.usr", the next
    // name is "data/b.usr". The slash stays in the part that is kept. An absolute target replaces
    // the whole name.
    if (next.front() != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
    target = std::move(next);
  }
  return FailureForErrno(ELOOP);
}

int PosixFiles::LockFile(const std::string& lockPath, FileHandle& handle) {
  // A nested Lock gets a descriptor of its own, so that it waits for the
  // outer one as another node's would.
  if (!keptLock_.held && keptLock_.path == lockPath && SameFile(keptLock_.handle, lockPath)) {
    handle = keptLock_.handle;
    keptLock_.held = true;
    return 0;
  }
  if (int failed = Open(lockPath, OpenMode::kReadWrite, handle)) return failed;
  if (!keptLock_.held) {
    // Only one lock file is kept, so a free one with another path, or whose name now stands for
    // another file, gives way here. Close also resets keptLock_, which is why the new entry is
    // stored after it.
    if (keptLock_.handle != kNoFile) Close(keptLock_.handle);
    keptLock_ = {lockPath, handle, true};
  }
  return 0;
}

void PosixFiles::DropLockFile(FileHandle handle) {
  if (handle == keptLock_.handle && keptLock_.held) {
    keptLock_.held = false;  // no lock was taken on it: it serves the next one
  } else {
    Close(handle);
  }
}

int PosixFiles::Lock(const std::string& lockPath, FileHandle& handle, int timeoutMs) {
  int failed = LockFile(lockPath, handle);
  if (failed) return failed;
  // Open-file-description locks belong to this descriptor alone: closing some
  // other descriptor of the same file does not drop them.
  struct flock lock{};
  // Start and length stay 0, which covers the whole file however long it grows, and so also
  // conflicts with any byte lock from TryLockByte on the same file. l_pid must be 0 for these
  // locks, as the braces make it.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // A steady clock, so that setting the system time neither stretches nor cuts the wait. With a
  // timeout of 0 the lock is tried once and a holder leads straight to 70.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto pause = std::chrono::milliseconds(1);
  std::vector<pollfd> wake;
  for (int fd : lockWatch_.wakeFds)
    if (fd >= 0) wake.push_back({fd, POLLIN, 0});
  while (fcntl(handle, F_OFD_SETLK, &lock) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    auto now = std::chrono::steady_clock::now();
    if ((err == EAGAIN || err == EACCES) && now < deadline) {
      if (lockWatch_.check) {
        try {
          lockWatch_.check();
        } catch (...) {
          // Must come before the exception leaves: the caller gets no handle to give back, and a
          // kept descriptor still marked as held would never be used again by LockFile.
          DropLockFile(handle);
          handle = kNoFile;
          throw;
        }
      }
      // Another node holds it; its work under the lock takes milliseconds.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      int ready = ::poll(wake.data(), wake.size(), static_cast<int>(std::min(pause, left).count()));
      for (pollfd& p : wake)
        if (ready > 0 && p.revents != 0) p.fd = -1;
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
      continue;
    }
    DropLockFile(handle);
    handle = kNoFile;
    return err == EAGAIN || err == EACCES ? failure::kPermissionDenied : FailureForErrno(err);
  }
  return 0;
}

int PosixFiles::Unlock(FileHandle handle) {
  // A nested lock has a descriptor of its own, and closing that releases its lock. The kept
  // descriptor must be unlocked explicitly because it stays open.
  if (handle != keptLock_.handle || !keptLock_.held) return Close(handle);
  keptLock_.held = false;
  struct flock unlock{};
  unlock.l_type = F_UNLCK;
  unlock.l_whence = SEEK_SET;
  int result = 0;
  while ((result = fcntl(handle, F_OFD_SETLK, &unlock)) != 0 && errno == EINTR) {
  }
  // Closing lets go of the lock too, when nothing else does.
  return result == 0 ? 0 : Close(handle);
}

int PosixFiles::TryLockByte(const std::string& lockPath, std::uint64_t offset, FileHandle& handle) {
  // Each call opens its own descriptor and leaves keptLock_ alone, so Unlock releases the byte by
  // closing the file. Two bytes of one lock file can thus be held at the same time through
  // separate handles.
  int failed = Open(lockPath, OpenMode::kReadWrite, handle);
  if (failed) return failed;
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  // One byte only: a lock at offset 3 leaves offset 4 free for others. The byte need not exist, as
  // a lock may lie past the end of the file.
  lock.l_len = 1;
  int result = 0;
  while ((result = fcntl(handle, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
  }
  if (result == 0) return 0;
  int err = errno;
  Close(handle);
  handle = kNoFile;
  return err == EAGAIN || err == EACCES ? 0 : FailureForErrno(err);
}

}  // namespace horavel
