/*
 * Turns a signal that should end the visit into state the program can look at later, and does the
 * last repairs after a crash. An ending signal takes one path: the handler records it in an atomic
 * and puts a byte in a pipe, so a polling loop and a blocking wait both learn of it. The crash
 * path works from data stored beforehand, because time zone lookups and string building are not
 * allowed in a signal handler. Each piece of that data sits behind an atomic guard that is cleared
 * before the data changes and set after it.
 */
#include "platform/signal_endings.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace horavel {

namespace {

// 0 stands for no signal yet; once set, nothing here clears it.
std::atomic<int> g_pending{0};
int g_signalPipe[2] = {-1, -1};
// An atomic that used a lock could deadlock if the signal interrupted the thread holding it.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets g_pending");

constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// What the crash clean-up needs, fixed before it can be needed.
struct LineToRestore {
  // The guard for settings: -1 means there is nothing to restore, so settings counts only while
  // this is 0 or more.
  std::atomic<int> fd{-1};
  termios settings{};
};
LineToRestore g_line;
char g_logPath[4096] = {};
// The guard for both g_logPath and g_utcOffset.
std::atomic<bool> g_logKnown{false};
std::atomic<long> g_utcOffset{0};

extern "C" void OnEndingSignal(int signal) {
  int savedErrno = errno;
  int expected = 0;
  // Succeeds only from 0, so the first signal wins: SIGHUP followed by SIGTERM still reads as
  // SIGHUP.
  g_pending.compare_exchange_strong(expected, signal);
  if (g_signalPipe[1] >= 0) {
    char byte = 1;
    // The pipe is non-blocking, so a full one makes this fail instead of hanging the handler. The
    // byte is not read back here, which keeps the read end readable.
    ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
  }
  // The interrupted code may be about to read errno from a call of its own.
  errno = savedErrno;
}

// Appends decimal digits, at least `width` of them.
char* PutNumber(char* at, long value, int width) {
  char digits[24];
  int n = 0;
  // Digits come out lowest first and are then copied in reverse: 5 with width 2 gives "05", and 0
  // still gives one digit. The value must not be negative.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 || n < width);
  while (n > 0) *at++ = digits[--n];
  return at;
}

// Copies without the closing zero and returns the next free place, so calls can be chained.
char* PutText(char* at, const char* text) {
  while (*text) *at++ = *text++;
  return at;
}

void WriteCrashLine(int signal) {
  if (!g_logKnown.load()) return;
  static const char* const kMonths[] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                        "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
  // Local time from the offset taken when the log became known.
  long local = static_cast<long>(::time(nullptr)) + g_utcOffset.load();
  long days = local / 86400, seconds = local % 86400;
  // Days since 1970-01-01 to the civil date.
  long z = days + 719468, era = z / 146097, doe = z - era * 146097;
  // Worked for day 0: z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which gives day
  // 1 and month 1, January 1st.
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Years are counted from March here, so the leap day falls at the end and needs no case of its
  // own.
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  // With a two-digit signal number the text takes 96 characters.
  char line[160];
  char* at = PutText(line, "! ");
  at = PutNumber(at, day, 2);
  at = PutText(at, " ");
  at = PutText(at, kMonths[month - 1]);
  at = PutNumber(at, seconds / 3600, 2);
  at = PutText(at, ":");
  at = PutNumber(at, seconds / 60 % 60, 2);
  at = PutText(at, ":");
  at = PutNumber(at, seconds % 60, 2);
  at = PutText(at, " HORAVEL  Horavel stopped by signal ");
  at = PutNumber(at, signal, 1);
  at = PutText(at, ": the visit ended without writing back.\r\n");
  int fd = ::open(g_logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, line, static_cast<std::size_t>(at - line));
  (void)ignored;
  ::close(fd);
}

}  // namespace

void InstallEndingSignalHandlers() {
  if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_signalPipe[0] = g_signalPipe[1] = -1;
  struct sigaction ending {};
  ending.sa_handler = OnEndingSignal;
  sigemptyset(&ending.sa_mask);
  // The flags stay zero, without SA_RESTART, so a blocking call can return with EINTR and let the
  // program see the flag.
  for (int signal : kEndingSignals) ::sigaction(signal, &ending, nullptr);
}

int PendingEndingSignal() { return g_pending.load(); }

int EndingSignalFd() { return g_signalPipe[0]; }

void SimulateEndingSignal(int signal) { OnEndingSignal(signal); }

std::string SignalName(int signal) {
  switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGTERM: return "SIGTERM";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    default: return "signal " + std::to_string(signal);
  }
}

void RememberLineSettings(int fd, const termios& settings) {
  // Cleared first, so a crash during the copy cannot apply half-written settings.
  g_line.fd.store(-1);
  g_line.settings = settings;
  g_line.fd.store(fd);
}

void ForgetLineSettings(int fd) {
  int expected = fd;
  // Clears the entry only if it still belongs to this descriptor; another line remembered since
  // then stays.
  g_line.fd.compare_exchange_strong(expected, -1);
}

void RememberLogForCrash(const std::string& absolutePath) {
  g_logKnown.store(false);
  // The closing zero needs room too, so a path of 4096 characters or more leaves crash logging
  // off.
  if (absolutePath.size() >= sizeof g_logPath) return;
  std::memcpy(g_logPath, absolutePath.c_str(), absolutePath.size() + 1);
  time_t now = ::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  g_utcOffset.store(local.tm_gmtoff);
  g_logKnown.store(true);
}

// The line is restored before the log is tried, so a log that cannot be opened does not cost the
// caller the settings.
void FatalSignalCleanUp(int signal) {
  int savedErrno = errno;
  int fd = g_line.fd.load();
  if (fd >= 0) {
    termios settings = g_line.settings;
    settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);  // the caller stays connected
    ::tcsetattr(fd, TCSANOW, &settings);
  }
  WriteCrashLine(signal);
  errno = savedErrno;
}

}  // namespace horavel
