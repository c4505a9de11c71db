// Files as the program uses them: open, read and write at a byte position,
// append, length, close, delete and rename. Every operation answers with a
// failure number (0 when it worked); the caller hands non-zero numbers to the
// error trap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>

namespace horavel {

enum class OpenMode {
  kRead,        // reading only; the file must exist
  kReadCreate,  // reading only; a missing file is created empty
  kReadWrite,   // reading and writing; a missing file is created empty
  kAppend,      // writing at the end; a missing file is created
};

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

class Files {
 public:
  virtual ~Files() = default;
  virtual int Open(const std::string& path, OpenMode mode, FileHandle& handle) = 0;
  // Reads up to buffer.size() bytes; `got` tells how many (fewer at the end).
  virtual int ReadAt(FileHandle handle, std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) = 0;
  virtual int WriteAt(FileHandle handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual int Append(FileHandle handle, std::span<const std::uint8_t> bytes) = 0;
  virtual int Length(FileHandle handle, std::uint64_t& length) = 0;
  virtual int Close(FileHandle handle) = 0;
  virtual void CloseAll() = 0;
  virtual int Remove(const std::string& path) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Holds an exclusive lock on a lock file until Unlock; waits for other
  // holders (other nodes) to let go.
  virtual int Lock(const std::string& lockPath, FileHandle& handle) = 0;
  virtual int Unlock(FileHandle handle) = 0;
};

// The failure number for a POSIX errno; `path` tells a missing file (53) from
// a missing directory (76).
int FailureForErrno(int err, const std::string& path);

class PosixFiles final : public Files {
 public:
  ~PosixFiles() override;
  int Open(const std::string& path, OpenMode mode, FileHandle& handle) override;
  int ReadAt(FileHandle handle, std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) override;
  int WriteAt(FileHandle handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  int Append(FileHandle handle, std::span<const std::uint8_t> bytes) override;
  int Length(FileHandle handle, std::uint64_t& length) override;
  int Close(FileHandle handle) override;
  void CloseAll() override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Lock(const std::string& lockPath, FileHandle& handle) override;
  int Unlock(FileHandle handle) override;
  std::size_t OpenCount() const { return open_.size(); }

 private:
  std::set<int> open_;
};

}  // namespace horavel
