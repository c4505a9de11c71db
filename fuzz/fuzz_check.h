// What the fuzz targets share: a check that stops the run with the broken
// invariant named, and a scratch directory for the targets that work on
// real files.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace horavel::fuzz {
// Removes the scratch directory, if there is one, before the run stops.
inline void RemoveScratch();
}  // namespace horavel::fuzz

// Aborts, so that libFuzzer keeps the input, when `condition` does not hold.
#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      ::horavel::fuzz::RemoveScratch();                                                       \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

namespace horavel::fuzz {

// One directory for the whole run, emptied before each input and removed at
// exit. It lies in /dev/shm where that can be written: the bank's files are
// flushed to disk after every write, and on memory that costs nothing.
class ScratchDirectory {
 public:
  static ScratchDirectory& Get() {
    static ScratchDirectory scratch;
    return scratch;
  }

  const std::string& Path() const { return path_; }

  // Every file and folder in it removed.
  void Empty() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path_, error))
      std::filesystem::remove_all(entry.path(), error);
    FUZZ_CHECK(!error);
  }

  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
  }

  bool Exists(const std::string& name) const {
    struct stat st {};
    return ::lstat((path_ + "/" + name).c_str(), &st) == 0;
  }

  std::vector<std::uint8_t> Read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    FUZZ_CHECK(in.good());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The names of the files in it, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  ScratchDirectory() {
    std::string base = "/tmp";
    if (::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    else if (const char* tmp = std::getenv("TMPDIR")) base = tmp;
    std::string pattern = base + "/horavel-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
    Made() = path_;
  }
  ~ScratchDirectory() { RemoveScratch(); }

  friend void RemoveScratch();
  // The directory made, for RemoveScratch(), which may run before Get() returns.
  static std::string& Made() {
    static std::string made;
    return made;
  }

  std::string path_;
};

inline void RemoveScratch() {
  std::string& made = ScratchDirectory::Made();
  if (made.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(made, error);
  made.clear();
}

}  // namespace horavel::fuzz
