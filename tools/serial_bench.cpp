// Measures how fast the serial port moves text to the caller's line and how
// long a line of echo takes, on a pty standing in for the serial device.
// Prints the figures next to what the fastest PC serial line (115200 bit/s)
// can carry, to show that sending is never what the caller waits for.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "serial/serial_port.h"
#include "serial/tty_line_driver.h"

int main() {
  using Clock = std::chrono::steady_clock;
  int master = -1, slave = -1;
  char name[256];
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  std::atomic<long long> received{0};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    char buffer[65536];
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) received += n;
    }
  });

  horavel::TtyLineDriver driver;
  horavel::SerialPort port(driver);
  if (port.Open(1, 1024, 128, name) != horavel::kSerialOpened) {
    std::fprintf(stderr, "cannot open %s\n", name);
    return 1;
  }

  const std::string item = "\x1b[1;37mThe quick brown fox jumps over the lazy dog, 0123456789 ABCDEF";
  const long long total = 8LL << 20;
  auto start = Clock::now();
  long long queued = 0;
  while (queued < total) {
    port.WriteLine(item);
    queued += static_cast<long long>(item.size()) + 2;
  }
  while (received < queued && Clock::now() - start < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double rate = static_cast<double>(received) / seconds;
  std::printf("sent %lld bytes in %.3f s: %.1f MB/s (a 115200 bit/s line carries 0.0115 MB/s: %.0fx)\n",
              received.load(), seconds, rate / 1e6, rate / 11520.0);

  // One echoed key, as InputLine sends it, until it arrives at the far end.
  double worst = 0, sum = 0;
  const int rounds = 2000;
  for (int i = 0; i < rounds; ++i) {
    long long before = received;
    auto t0 = Clock::now();
    port.Write("\x1b[1;37mx");
    port.SendWritten();  // as the program does when it waits for the next key
    while (received < before + 8) std::this_thread::yield();
    double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    sum += us;
    if (us > worst) worst = us;
  }
  std::printf("echo of one key: %.1f us on average, %.1f us at worst (%d keys)\n", sum / rounds, worst, rounds);

  port.Close();
  stop = true;
  reader.join();
  close(slave);
  close(master);
  return 0;
}
