// Every saving path on a real disk that fills up: the BBS directory is a
// small tmpfs of the test's own, the files are the program's own PosixFiles,
// and ENOSPC comes from the kernel. The tmpfs is mounted in a mount
// namespace of a child process: a user namespace of its own where the system
// allows one, else root's. Filler files leave N bytes free, for every N
// around what the visit writes, so that the disk runs out at each point
// where the visit needs more of it. A tmpfs gives out space a page at a
// time and writes in place never need more, so N is made of whole free
// pages and the room left in the last page of the two files that grow in a
// visit: the log, started at each fill of its page, and horavel.usr, which
// ends 4 bytes short of a page so that a new record straddles the page's
// end. Running out of inodes (a file made by the visit) is swept too. After
// each run the sweep's invariants must hold (sweep_checks.h), where a
// visit that was told of no failure must have ended as the path ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testkit/visit_harness.h"
#include "testkit/sweep_checks.h"

namespace horavel {
namespace {

using sweep::Check;
using sweep::Outcome;
using sweep::Path;

std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WriteProcFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Makes this process (a child of the test's) one that may mount: root of a
// user namespace of its own, or root itself, in a mount namespace of its
// own either way. Empty when it can, else why not.
std::string EnterMountNamespace() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    // Kernels before 3.19 have no setgroups file, and need none.
    WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return Why("the user namespace's uid_map or gid_map cannot be written");
  } else {
    const std::string refused = Why("no user namespace can be made here");
    if (uid != 0) return refused + ", and the test does not run as root";
    if (unshare(CLONE_NEWNS) != 0) return Why("not even root may make a mount namespace here");
  }
  // What is mounted here stays here.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Why("mounts cannot be made private");
  return {};
}

// A 64 KiB tmpfs with room for 64 files, mounted over `dir` for as long as
// it lives.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& dir) : dir_(dir) {
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,nr_inodes=64,mode=0700") != 0)
      failure_ = Why("a tmpfs cannot be mounted");
  }
  ~SmallDisk() {
    if (failure_.empty()) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  const std::string& Failure() const { return failure_; }

 private:
  std::filesystem::path dir_;
  std::string failure_;
};

struct Free {
  unsigned long long pages = 0, inodes = 0;
};

Free FreeOn(const std::filesystem::path& dir) {
  struct statvfs fs{};
  EXPECT_EQ(statvfs(dir.c_str(), &fs), 0);
  return {fs.f_bavail, fs.f_favail};
}

const unsigned long long kPage = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));

// Filler files that leave `pages` pages, and, when given, `inodes` files
// free on the disk at `dir`. Removing them gives the room back.
std::vector<std::filesystem::path> Fill(const std::filesystem::path& dir, unsigned long long pages,
                                        long long inodes = -1) {
  std::vector<std::filesystem::path> fillers{dir / "filler"};
  const Free before = FreeOn(dir);
  if (before.pages < pages) {
    ADD_FAILURE() << "only " << before.pages << " pages free, not " << pages;
    return {};
  }
  std::ofstream(fillers[0], std::ios::binary) << std::string((before.pages - pages) * kPage, 'f');
  if (inodes >= 0) {
    for (unsigned long long n = FreeOn(dir).inodes; n > static_cast<unsigned long long>(inodes); --n) {
      fillers.push_back(dir / ("filler." + std::to_string(n)));
      std::ofstream{fillers.back()};
    }
  }
  const Free left = FreeOn(dir);
  EXPECT_EQ(left.pages, pages);
  if (inodes >= 0) {
    EXPECT_EQ(left.inodes, static_cast<unsigned long long>(inodes));
  }
  return fillers;
}

// Older lines of the log filling its one page to all but `room` bytes.
void StartLog(VisitHarness& h, unsigned long long room) {
  h.WriteFile("horavel.log", std::string(kPage - room - 2, '-') + "\r\n");
}

// The sweep's bank with more patrons behind it, so that horavel.usr ends 4
// bytes short of a page: a new patron's record is cut at the page's end.
std::vector<PatronRecord> BankToAPagesEnd() {
  std::vector<PatronRecord> bank = sweep::Bank();
  while ((bank.size() + 1) * PatronRecord::kSize < kPage)
    bank.push_back(VisitHarness::Patron("Patron " + std::to_string(bank.size()), 1, sweep::kToday));
  return bank;
}

// Runs `body` in a child process that may mount over `dir`, with its
// failures as the test's own; skips the test when no such child can be made.
void InMountNamespace(const std::function<void(const std::filesystem::path&)>& body) {
  const std::filesystem::path dir = VisitHarness::MakeScratchDirectory();
  int why[2];
  ASSERT_EQ(pipe(why), 0);
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(why[0]);
    std::string refused = EnterMountNamespace();
    if (refused.empty()) refused = SmallDisk(dir).Failure();
    if (!refused.empty()) {
      (void)!write(why[1], refused.data(), refused.size());
      _exit(77);
    }
    body(dir);
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  close(why[1]);
  std::string refused;
  char buffer[256];
  for (ssize_t n; (n = read(why[0], buffer, sizeof buffer)) > 0;) refused.append(buffer, static_cast<std::size_t>(n));
  close(why[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs of the test's own: " << refused;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the runs on the small disk failed, status " << status;
}

// How full a run's disk is made: whole pages free, files that can still be
// made (-1: as many as the disk holds), room left in the log's page.
struct Filled {
  unsigned long long pages;
  long long inodes;
  unsigned long long logRoom;
};

// One run of a path on a fresh small disk at `dir`, filled once the bank's
// files are there. The fillers go before the checks, so that the next visit
// of Check has room.
void RunFilled(const Path& p, const std::filesystem::path& dir, const Filled& fill) {
  SmallDisk disk(dir);
  ASSERT_EQ(disk.Failure(), "");
  std::vector<std::filesystem::path> fillers;
  Outcome r(
      p,
      [&](VisitHarness& h) {
        StartLog(h, fill.logRoom);
        fillers = Fill(dir, fill.pages, fill.inodes);
      },
      BankToAPagesEnd(), dir);
  for (const auto& f : fillers) std::filesystem::remove(f);
  // The count's two bytes are written in place, which needs no more room:
  // even on a full disk it goes with the whole records.
  EXPECT_EQ(r.h.ReadCount(), static_cast<int>(r.h.ReadPatrons().size()));
  Check(r, p, !r.ToldOfAFailure());
}

class FullDisk : public ::testing::TestWithParam<Path> {};

TEST_P(FullDisk, ADiskThatFillsUpAtEachPointLosesNothing) {
  const Path& p = GetParam();
  InMountNamespace([&](const std::filesystem::path& dir) {
    // The visit with room to spare: what it writes to the log, and how many
    // more pages it takes.
    unsigned long long logBytes = 0, pages = 0;
    {
      SmallDisk disk(dir);
      ASSERT_EQ(disk.Failure(), "");
      Free before;
      Outcome r(
          p,
          [&](VisitHarness& h) {
            StartLog(h, 0);
            before = FreeOn(dir);
          },
          BankToAPagesEnd(), dir);
      ASSERT_EQ(r.status, p.status) << r.h.LogFile();
      ASSERT_FALSE(r.ToldOfAFailure()) << r.h.LogFile();
      logBytes = r.h.LogFile().size() - kPage;
      const unsigned long long after = FreeOn(dir).pages;
      pages = before.pages > after ? before.pages - after : 0;
    }
    // The room in the log's page in steps shorter than any of its lines,
    // so that each line in turn is the one that finds the disk full.
    for (unsigned long long freePages = 0; freePages <= pages + 1; ++freePages) {
      for (unsigned long long room = 0; room <= logBytes + 24; room += 24) {
        SCOPED_TRACE(std::string(p.what) + ", " + std::to_string(freePages) + " pages free and " +
                     std::to_string(room) + " bytes in the log's page");
        RunFilled(p, dir, {freePages, -1, room});
      }
    }
    // Room enough, but no file can be made.
    for (long long inodes = 0; inodes <= 3; ++inodes) {
      SCOPED_TRACE(std::string(p.what) + ", room for " + std::to_string(inodes) + " more files");
      RunFilled(p, dir, {pages + 2, inodes, logBytes});
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Paths, FullDisk, ::testing::ValuesIn(sweep::Paths()),
                         [](const ::testing::TestParamInfo<Path>& path) { return sweep::Name(path.param); });

}  // namespace
}  // namespace horavel
