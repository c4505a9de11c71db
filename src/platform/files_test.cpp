// Files kept open across operations: whether a name still stands for the
// file in hand, and the lock file kept between locks, which must keep other
// nodes out exactly as one opened for each lock did.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/failure_numbers.h"
#include "platform/files.h"

namespace horavel {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path dir = fs::temp_directory_path() / ("horavel-files-test-" + std::to_string(getpid()));
  Folder() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
  }
};

TEST(Files, ANameStandsForTheFileInHandUntilAnotherFileTakesIt) {
  struct Case {
    const char* what;
    std::function<void(const Folder&)> change;
    bool same;
  } cases[] = {
      {"nothing happens", [](const Folder&) {}, true},
      {"the file is written over in place", [](const Folder& f) { f.Write("a.usr", "other bytes"); }, true},
      {"a copy is renamed over it",
       [](const Folder& f) {
         f.Write("a.$$$", "copy");
         fs::rename(f.dir / "a.$$$", f.dir / "a.usr");
       },
       false},
      {"it is removed", [](const Folder& f) { fs::remove(f.dir / "a.usr"); }, false},
      {"it is removed and made again", [](const Folder& f) {
         fs::remove(f.dir / "a.usr");
         f.Write("a.usr", "new");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    folder.Write("a.usr", "records");
    PosixFiles files(folder.dir.string());
    OpenFile file;
    ASSERT_EQ(file.Open(files, "a.usr", OpenMode::kReadWrite), 0);
    c.change(folder);
    EXPECT_EQ(file.IsAt("a.usr"), c.same);
    EXPECT_FALSE(file.IsAt("b.usr"));
  }
  Folder folder;
  folder.Write("a.usr", "records");
  fs::create_symlink("a.usr", folder.dir / "link.usr");
  PosixFiles files(folder.dir.string());
  OpenFile file;
  ASSERT_EQ(file.Open(files, "link.usr", OpenMode::kReadWrite), 0);
  EXPECT_TRUE(file.IsAt("link.usr")) << "a link is followed to its file";
  EXPECT_TRUE(file.IsAt("a.usr"));
  FileHandle handle = kNoFile;
  ASSERT_EQ(files.Open("a.usr", OpenMode::kRead, handle), 0);
  files.CloseAll();
  EXPECT_FALSE(files.SameFile(handle, "a.usr")) << "a handle that is not open names nothing";
}

// Node A keeps its lock file's descriptor between locks; node B is another
// node on the same folder.
TEST(Files, TheKeptLockFileKeepsOtherNodesOutAsAFreshOneDid) {
  Folder folder;
  PosixFiles a(folder.dir.string()), b(folder.dir.string());
  FileHandle held = kNoFile, other = kNoFile, nested = kNoFile;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the first lock" : "the lock taken again");
    ASSERT_EQ(a.Lock("x.lck", held, 0), 0);
    EXPECT_EQ(b.Lock("x.lck", other, 0), failure::kPermissionDenied);
    EXPECT_EQ(a.Lock("x.lck", nested, 0), failure::kPermissionDenied) << "a nested lock waits like another node's";
    ASSERT_EQ(a.Unlock(held), 0);
    ASSERT_EQ(b.Lock("x.lck", other, 0), 0);
    EXPECT_EQ(a.Lock("x.lck", held, 0), failure::kPermissionDenied);
    ASSERT_EQ(b.Unlock(other), 0);
  }
  EXPECT_EQ(a.OpenCount(), 1u) << "the lock file stays open between locks";
  // A lock file made anew: the one in hand no longer keeps anybody out.
  fs::remove(folder.dir / "x.lck");
  ASSERT_EQ(b.Lock("x.lck", other, 0), 0);
  EXPECT_EQ(a.Lock("x.lck", held, 0), failure::kPermissionDenied);
  ASSERT_EQ(b.Unlock(other), 0);
  ASSERT_EQ(a.Lock("x.lck", held, 0), 0);
  EXPECT_EQ(b.Lock("x.lck", other, 0), failure::kPermissionDenied);
  ASSERT_EQ(a.Unlock(held), 0);
}

}  // namespace
}  // namespace horavel
