// Files as the program uses them: open, read and write at a byte position,
// append, length, truncate, flush to disk, close, delete, rename and lock.
// Every operation answers with a failure number (0 when it worked); the
// caller hands non-zero numbers to the error trap. Relative paths are taken
// from the BBS directory the program was started in, whatever the process's
// working directory is later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace horavel {

enum class OpenMode {
  kRead,        // reading only; the file must exist
  kReadCreate,  // reading only; a missing file is created empty
  kReadWrite,   // reading and writing; a missing file is created empty
  kReadWriteExisting,  // reading and writing; the file must exist
  kAppend,      // writing at the end; a missing file is created
  kCreateNew,   // reading and writing a file made by this open; anything
                // already at the name (a file, a link) is refused with 58
};

// The operations, by name, for tests that make one of them fail.
enum class FileOp { kOpen, kRead, kWrite, kAppend, kLength, kTruncate, kSync, kClose, kLock, kRemove, kRename, kFollowLinks };

// What may end Lock's wait for another node before its time: `check` runs
// before every pause of the wait and ends the wait by throwing (the lock
// file is closed first), and a pause ends early when one of `wakeFds` turns
// readable. A descriptor that woke a pause is not watched again in that
// wait, so one that stays readable cannot make it spin.
struct LockWaitWatch {
  std::vector<int> wakeFds;
  std::function<void()> check;
};

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

class Files {
 public:
  virtual ~Files() = default;
  // Only regular files open: a directory, FIFO or device is refused without
  // waiting on it.
  virtual int Open(const std::string& path, OpenMode mode, FileHandle& handle) = 0;
  // Reads up to buffer.size() bytes; `got` tells how many (fewer at the end).
  virtual int ReadAt(FileHandle handle, std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) = 0;
  virtual int WriteAt(FileHandle handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual int Append(FileHandle handle, std::span<const std::uint8_t> bytes) = 0;
  virtual int Length(FileHandle handle, std::uint64_t& length) = 0;
  virtual int Truncate(FileHandle handle, std::uint64_t length) = 0;
  // Waits until what was written is on the disk.
  virtual int Sync(FileHandle handle) = 0;
  virtual int Close(FileHandle handle) = 0;
  virtual void CloseAll() = 0;
  virtual int Remove(const std::string& path) = 0;
  // Replaces `to` in one step, and flushes the new name to the disk.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // The file that `path` names once every symbolic link at its end is
  // followed, a link's relative target taken from the link's own folder:
  // `path` itself when it is no link, or when nothing is there.
  virtual int FollowLinks(const std::string& path, std::string& target) = 0;
  // Takes an exclusive lock on a lock file, waiting at most `timeoutMs` for
  // other holders (other nodes) to let go; held until Unlock.
  virtual int Lock(const std::string& lockPath, FileHandle& handle, int timeoutMs) = 0;
  virtual int Unlock(FileHandle handle) = 0;
  // Takes an exclusive lock on the one byte at `offset` of a lock file,
  // without waiting. Held until Unlock, or until the process ends in any
  // way. 0 with `handle` kNoFile when another holder has it.
  virtual int TryLockByte(const std::string& lockPath, std::uint64_t offset, FileHandle& handle) = 0;
  // What may end the waits of Lock early from now on; an empty watch ends
  // none. Files that never wait ignore it.
  virtual void WatchLockWaits(LockWaitWatch /*watch*/) {}
  // Whether `path`, every link at its end followed, still names the file
  // open at `handle`: false once the name stands for another file (a copy
  // renamed over it) or for none, and for a handle that is not open. A
  // file kept open across operations is opened again only then.
  virtual bool SameFile(FileHandle handle, const std::string& path) = 0;
};

// An open file that closes itself when it goes out of scope. Close() is
// there for callers that want to know whether closing worked.
class OpenFile {
 public:
  OpenFile() = default;
  ~OpenFile() { Close(); }
  OpenFile(OpenFile&& other) noexcept : files_(other.files_), handle_(other.handle_) { other.handle_ = kNoFile; }
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int Open(Files& files, const std::string& path, OpenMode mode);
  bool IsOpen() const { return handle_ != kNoFile; }
  // Open, and the file that `path` names now (Files::SameFile).
  bool IsAt(const std::string& path) const { return IsOpen() && files_->SameFile(handle_, path); }

  int ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got);
  int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  int Append(std::span<const std::uint8_t> bytes);
  int Length(std::uint64_t& length);
  int Truncate(std::uint64_t length);
  int Sync();
  int Close();

 private:
  Files* files_ = nullptr;
  FileHandle handle_ = kNoFile;
};

// The failure number for a POSIX errno.
int FailureForErrno(int err);

// A failure number of a file operation in a few words, for a message.
std::string FailureText(int failure);

class PosixFiles final : public Files {
 public:
  // `directory` is where relative paths start; it is fixed when the object is
  // made, so a later change of the working directory does not move it.
  explicit PosixFiles(const std::string& directory = ".");
  ~PosixFiles() override;
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  int Open(const std::string& path, OpenMode mode, FileHandle& handle) override;
  int ReadAt(FileHandle handle, std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) override;
  int WriteAt(FileHandle handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  int Append(FileHandle handle, std::span<const std::uint8_t> bytes) override;
  int Length(FileHandle handle, std::uint64_t& length) override;
  int Truncate(FileHandle handle, std::uint64_t length) override;
  int Sync(FileHandle handle) override;
  int Close(FileHandle handle) override;
  void CloseAll() override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int FollowLinks(const std::string& path, std::string& target) override;
  int Lock(const std::string& lockPath, FileHandle& handle, int timeoutMs) override;
  int Unlock(FileHandle handle) override;
  int TryLockByte(const std::string& lockPath, std::uint64_t offset, FileHandle& handle) override;
  void WatchLockWaits(LockWaitWatch watch) override { lockWatch_ = std::move(watch); }
  bool SameFile(FileHandle handle, const std::string& path) override;
  std::size_t OpenCount() const { return open_.size(); }

 private:
  // Which file a descriptor is, as fstat gave it when it was opened.
  struct Identity {
    std::uint64_t device = 0, inode = 0;
  };
  // 53 for a missing file, 76 when its directory is missing too.
  int MissingFailure(const std::string& path) const;
  // The lock file's descriptor kept from the last Lock, when it is free
  // and still the file at its name; otherwise one opened now.
  int LockFile(const std::string& lockPath, FileHandle& handle);
  // Gives up the handle of a lock that was not taken.
  void DropLockFile(FileHandle handle);

  int directory_ = -1;
  std::map<int, Identity> open_;
  // A lock file stays open between its locks: taking the lock again is
  // then one call, not an opening. `held` while a Lock has it.
  struct KeptLock {
    std::string path;
    FileHandle handle = kNoFile;
    bool held = false;
  };
  KeptLock keptLock_;
  LockWaitWatch lockWatch_;
};

}  // namespace horavel
