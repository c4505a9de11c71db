// The floor of the visit benchmark: the least a program can do that gives a
// caller the same visit. It reads the bank's files once, opens each file it
// writes once, sends the recorded bytes of each screen in one write, reads
// the caller's keys, writes the records with the same flushes under the same
// locks, and writes the same number of log lines, one write each.
//   horavel-visit-floor SCRIPT LINE
// SCRIPT holds one line of commands, then the bytes the commands send:
//   W n  send the next n bytes       R n  read n bytes from the caller
//   A    add a record and the count  S    save the record
//   C    write the caller record     L    one log line
//   P    the one-second pause at leaving, timed; its length in
//        microseconds goes to standard output at the end
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string ReadAll(const char* path) {
  std::string text;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0) return text;
  text.resize(static_cast<std::size_t>(st.st_size));
  ssize_t n = read(fd, text.data(), text.size());
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  close(fd);
  return text;
}

void WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) std::exit(2);
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void Lock(int fd, short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLKW, &lock) != 0) std::exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const std::string script = ReadAll(argv[1]);
  const std::size_t newline = script.find('\n');
  if (newline == std::string::npos) return 1;
  std::istringstream commands(script.substr(0, newline));
  const char* bytes = script.data() + newline + 1;

  // What the program reads at start-up, once each.
  const std::string config = ReadAll("horavel.cfg");
  const std::string text = ReadAll("newuser.txt");
  int caller = open("lastuser.bbs", O_RDWR | O_CLOEXEC);
  unsigned char record[236] = {};
  if (caller < 0 || pread(caller, record, sizeof record, 0) < 0) return 4;
  int log = open("horavel.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  int line = open(argv[2], O_RDWR | O_NOCTTY | O_CLOEXEC);
  int presence = open("horavel.in", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  int lock = open("horavel.lck", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  int usr = open("horavel.usr", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  int hdr = open("horavel.hdr", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (log < 0 || line < 0 || presence < 0 || lock < 0 || usr < 0 || hdr < 0 || config.empty() || text.empty()) return 4;
  struct flock mine{};
  mine.l_type = F_WRLCK;
  mine.l_whence = SEEK_SET;
  mine.l_start = 12345;
  mine.l_len = 1;
  if (fcntl(presence, F_OFD_SETLK, &mine) != 0) return 4;

  unsigned char patron[66] = {};
  std::memcpy(patron, "Bench Caller", 12);
  std::int16_t count = 0;
  long pauseUs = 0;
  const std::string logLine = "! 01 Jan 00:00:00 HORAVEL  a line of about the length of the program's lines\r\n";
  for (std::string op; commands >> op;) {
    if (op == "W" || op == "R") {
      std::size_t n = 0;
      commands >> n;
      if (op == "W") {
        WriteAll(line, bytes, n);
        bytes += n;
      } else {
        char keys[64];
        for (std::size_t got = 0; got < n;) {
          ssize_t r = read(line, keys, std::min(sizeof keys, n - got));
          if (r <= 0) return 5;
          got += static_cast<std::size_t>(r);
        }
      }
    } else if (op == "A") {
      Lock(lock, F_WRLCK);
      unsigned char c[2] = {};
      if (pread(hdr, c, 2, 0) < 0) return 6;
      count = static_cast<std::int16_t>(c[0] | (c[1] << 8));
      if (pwrite(usr, patron, sizeof patron, static_cast<off_t>(count) * 66) != 66 || fsync(usr) != 0) return 6;
      ++count;
      c[0] = static_cast<unsigned char>(count & 0xff);
      c[1] = static_cast<unsigned char>(count >> 8);
      if (pwrite(hdr, c, 2, 0) != 2 || fsync(hdr) != 0) return 6;
      Lock(lock, F_UNLCK);
    } else if (op == "S") {
      Lock(lock, F_WRLCK);
      const off_t at = static_cast<off_t>(count - 1) * 66;
      if (pread(usr, patron, sizeof patron, at) != 66 || pwrite(usr, patron, sizeof patron, at) != 66 ||
          fsync(usr) != 0)
        return 7;
      Lock(lock, F_UNLCK);
    } else if (op == "C") {
      if (pwrite(caller, record, sizeof record, 0) != sizeof record || fsync(caller) != 0) return 8;
    } else if (op == "L") {
      WriteAll(log, logLine.data(), logLine.size());
    } else if (op == "P") {
      auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      pauseUs = static_cast<long>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    }
  }
  for (int fd : {usr, hdr, lock, presence, log, line, caller}) close(fd);
  std::printf("%ld\n", pauseUs);
  return 0;
}
