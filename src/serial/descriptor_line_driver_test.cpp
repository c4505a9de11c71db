#include "serial/descriptor_line_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "serial/serial_port.h"
#include "serial/tty_line_driver.h"
#include "testkit/machine/pty_reader.h"

namespace horavel {
namespace {

using namespace std::chrono_literals;

// Pipes give the program separate descriptors for input and output. A socket or pty gives it one
// for both, which the driver then meets twice.
enum class Kind { kPipes, kSocket, kPty };

// The host's side of a line handed to the driver: the descriptors the
// program gets, and the far end the caller sits at.
struct HostLineEnds {
  explicit HostLineEnds(Kind kind) {
    if (kind == Kind::kPipes) {
      int in[2], out[2];
      EXPECT_EQ(pipe(in), 0);
      EXPECT_EQ(pipe(out), 0);
      programIn = in[0];
      farOut = in[1];
      // The ends cross over: the far side writes into the pipe the program reads, and reads from
      // the one it writes.
      programOut = out[1];
      farIn = out[0];
    } else if (kind == Kind::kSocket) {
      int ends[2];
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
      programIn = programOut = ends[0];
      farIn = farOut = ends[1];
    } else {
      int master = -1, slave = -1;
      EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      // Flow control is the host's to keep; this host has none, so ^S and
      // ^Q are keys like any other.
      termios t{};
      EXPECT_EQ(tcgetattr(slave, &t), 0);
      t.c_iflag &= ~static_cast<tcflag_t>(IXON);
      EXPECT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
      programIn = programOut = slave;
      farIn = farOut = master;
    }
  }
  ~HostLineEnds() {
    CloseFar();
    // The -1 takes the place of an output that is the same descriptor as the input, so that it is
    // not closed twice.
    for (int fd : {programIn, programOut == programIn ? -1 : programOut})
      if (fd >= 0) close(fd);
  }
  void CloseFarIn() { CloseOne(farIn); }
  void CloseFarOut() { CloseOne(farOut); }
  void CloseFar() {
    CloseOne(farIn);
    CloseOne(farOut);
  }
  void CloseOne(int& fd) {
    // The number is copied first because fd refers to farIn or farOut itself and turns to -1
    // below. Both fields are cleared when they share a descriptor, so CloseFar closes a socket or
    // pty once, while a pipe's other end stays open.
    int was = fd;
    if (was < 0) return;
    if (farIn == was) farIn = -1;
    if (farOut == was) farOut = -1;
    close(was);
  }
  // The far end is left blocking, so a large write waits until the line thread has made room and
  // is expected to go out whole.
  void Send(const std::string& bytes) const { ASSERT_EQ(write(farOut, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  std::string Receive(std::string_view marker) const {
    std::string got;
    ReadPtyUntil(farIn, got, marker);
    return got;
  }

  int programIn = -1, programOut = -1, farIn = -1, farOut = -1;
};

class DescriptorLine {
 public:
  DescriptorLine(Kind kind, bool telnet = false, bool relayedTelnet = false) : ends(kind) {
    driver = std::make_unique<DescriptorLineDriver>(received);
    port = std::make_unique<SerialPort>(*driver);
    // The descriptors must be given before Open, since attaching takes whichever were given last.
    EXPECT_TRUE(driver->UseInheritedLine({ends.programIn, ends.programOut, telnet, relayedTelnet}));
    // The result is kept for the test to assert on, because a fatal assertion cannot be used in a
    // constructor.
    opened = port->Open(1, 1024, 128);
  }
  ~DescriptorLine() {
    // The port closes before the eventfd, which the driver nudges for as long as the line runs.
    port->Close();
    close(received);
  }
  // What the caller typed, as the program reads it, once `count` bytes came.
  std::string Keys(std::size_t count) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got.size() < count && WaitForNudge(deadline)) {
      // One nudge can stand for several arrivals, so everything waiting is read before the next
      // wait. Stopping after one character could leave the rest with no nudge to announce them.
      for (std::string c = port->ReadChar(); !c.empty(); c = port->ReadChar()) got += c;
    }
    return got;
  }
  // Waits for the carrier to go, woken only by the line thread's nudges.
  bool CarrierGoes() {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // The carrier is looked at before each wait, so a loss whose nudge has already been used up is
    // still noticed.
    while (port->Carrier()) {
      if (!WaitForNudge(deadline)) return false;
    }
    return true;
  }
  bool WaitForNudge(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{received, POLLIN, 0};
    // Time that has run out is caught before poll, which would take a negative timeout as a wait
    // without end.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    std::uint64_t count = 0;
    // Reading sets the eventfd's count back to zero, so the next poll waits for a new nudge.
    EXPECT_EQ(read(received, &count, sizeof count), ssize_t(sizeof count));
    return true;
  }

  // The order of these members matters: they are destroyed from the last up, so the port goes
  // before the driver it was given, and the driver before the descriptors close.
  HostLineEnds ends;
  int received = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::unique_ptr<DescriptorLineDriver> driver;
  std::unique_ptr<SerialPort> port;
  int opened = -1;
};

TEST(DescriptorLine, BytesCrossBothWaysUnchangedOnEveryKind) {
  // All 256 values, so that those a terminal would normally act on or change, such as ^C, ^D, CR
  // and LF, are shown to pass through.
  const std::string all = [] {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
  }();
  for (Kind kind : {Kind::kPipes, Kind::kSocket, Kind::kPty}) {
    SCOPED_TRACE(static_cast<int>(kind));
    DescriptorLine line(kind);
    ASSERT_EQ(line.opened, kSerialOpened);
    EXPECT_FALSE(line.driver->Filtering());
    line.ends.Send(all);
    EXPECT_EQ(line.Keys(all.size()), all);
    // The marker cannot match early: in the run of all bytes, e is followed by f.
    line.port->Write(all + "end");
    EXPECT_EQ(line.ends.Receive("end"), all + "end");
    EXPECT_TRUE(line.port->Carrier());
  }
}

TEST(DescriptorLine, TheHostsSettingsAndFlagsComeBackAtTheEnd) {
  for (Kind kind : {Kind::kPipes, Kind::kPty}) {
    SCOPED_TRACE(kind == Kind::kPty ? "pty" : "pipes");
    // The ends are held outside the driver's scope, so their settings can still be read once the
    // driver has gone. Sockets are left out because the driver does not change their flags.
    HostLineEnds ends(kind);
    termios host{};
    if (kind == Kind::kPty) {
      ASSERT_EQ(tcgetattr(ends.programIn, &host), 0);
    }
    const int inFlags = fcntl(ends.programIn, F_GETFL), outFlags = fcntl(ends.programOut, F_GETFL);
    // The host's descriptor has to start out blocking, or the checks on O_NONBLOCK below would
    // prove nothing.
    ASSERT_EQ(inFlags & O_NONBLOCK, 0);
    int received = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
      DescriptorLineDriver driver(received);
      SerialPort port(driver);
      ASSERT_TRUE(driver.UseInheritedLine({ends.programIn, ends.programOut, false}));
      ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
      EXPECT_NE(fcntl(ends.programIn, F_GETFL) & O_NONBLOCK, 0) << "non-blocking while the visit lasts";
      if (kind == Kind::kPty) {
        termios during{};
        ASSERT_EQ(tcgetattr(ends.programIn, &during), 0);
        // The expected settings are worked out from the host's own, as TakeTerminal does it.
        termios raw = TtyLineDriver::RawSettings(host);
        EXPECT_EQ(during.c_lflag, raw.c_lflag);
        EXPECT_EQ(during.c_iflag, raw.c_iflag);
        EXPECT_EQ(during.c_oflag, raw.c_oflag);
      }
      port.Write("bye");
      port.Close();
      EXPECT_EQ(ends.Receive("bye"), "bye") << "what was queued is written before the line is given back";
    }
    EXPECT_EQ(fcntl(ends.programIn, F_GETFL), inFlags);
    EXPECT_EQ(fcntl(ends.programOut, F_GETFL), outFlags);
    if (kind == Kind::kPty) {
      termios after{};
      ASSERT_EQ(tcgetattr(ends.programIn, &after), 0);
      EXPECT_EQ(after.c_lflag, host.c_lflag);
      EXPECT_EQ(after.c_iflag, host.c_iflag);
      EXPECT_EQ(after.c_oflag, host.c_oflag);
    }
    close(received);
  }
}

// The caller goes in each way a line can lose him. Each is seen by the line
// thread, which nudges the receive eventfd: nothing here polls the carrier
// on a timer.
TEST(DescriptorLine, EveryWayTheFarEndGoesDropsTheCarrier) {
  // Named from the caller's side: closing his output ends the program's input, and closing his
  // input leaves the program writing to nobody.
  enum class Gone { kCloseBoth, kCloseItsOutput, kCloseItsInput };
  struct Case {
    const char* name;
    Kind kind;
    Gone gone;
    bool writeAfter;  // the program writes once the far end has gone
  } cases[] = {
      {"pipes: end of file on input", Kind::kPipes, Gone::kCloseItsOutput, false},
      {"pipes: the reader goes, found by a write (EPIPE, no SIGPIPE death)", Kind::kPipes, Gone::kCloseItsInput, true},
      {"pipes: the reader goes, found without a write", Kind::kPipes, Gone::kCloseItsInput, false},
      {"socket: the peer closes", Kind::kSocket, Gone::kCloseBoth, false},
      {"socket: the peer closes, then a write", Kind::kSocket, Gone::kCloseBoth, true},
      {"pty: the far end hangs up", Kind::kPty, Gone::kCloseBoth, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DescriptorLine line(c.kind);
    ASSERT_EQ(line.opened, kSerialOpened);
    // The carrier must be up first, so that its loss can be put down to the close that follows.
    ASSERT_TRUE(line.port->Carrier());
    switch (c.gone) {
      case Gone::kCloseBoth: line.ends.CloseFar(); break;
      case Gone::kCloseItsOutput: line.ends.CloseFarOut(); break;
      // The program's input pipe is still open here and shows nothing, so the loss has to be found
      // on the output pipe.
      case Gone::kCloseItsInput: line.ends.CloseFarIn(); break;
    }
    if (c.writeAfter) line.port->Write(std::string(4096, 'x'));
    EXPECT_TRUE(line.CarrierGoes());
    // Writes after the hang-up still return.
    line.port->WriteLine("nobody hears this");
  }
}

TEST(DescriptorLine, ATelnetSocketIsFilteredUnlessTheFilterIsOff) {
  const std::string negotiation = "\xff\xfd\x01" "d\xff\xff" "1\r\n";
  {
    DescriptorLine line(Kind::kSocket, true);
    ASSERT_EQ(line.opened, kSerialOpened);
    EXPECT_TRUE(line.driver->Filtering());
    // The keys pass the filter on the line thread: no wait reads them.
    EXPECT_EQ(line.driver->WatchFd(), -1);
    line.ends.Send(negotiation);
    EXPECT_EQ(line.Keys(4), "d\xff" "1\r");
    EXPECT_EQ(line.ends.Receive("\xff\xfb\x01"), "\xff\xfb\x01") << "WILL ECHO";
    line.port->Write("a\xff" "z");
    line.port->SendWritten();  // as the program does before it waits
    EXPECT_EQ(line.ends.Receive("z"), "a\xff\xff" "z");
  }
  {
    DescriptorLine line(Kind::kSocket, false);
    ASSERT_EQ(line.opened, kSerialOpened);
    EXPECT_FALSE(line.driver->Filtering());
    line.ends.Send(negotiation);
    EXPECT_EQ(line.Keys(negotiation.size()), negotiation);
  }
  {
    // Pipes carry no telnet, whatever the settings say.
    DescriptorLine line(Kind::kPipes, true);
    EXPECT_FALSE(line.driver->Filtering());
  }
  {
    // A telnet client relayed by the host on a pty: only its line ends are
    // telnet's, and 255 goes out as it is.
    DescriptorLine line(Kind::kPty, false, true);
    ASSERT_EQ(line.opened, kSerialOpened);
    EXPECT_TRUE(line.driver->Filtering());
    EXPECT_EQ(line.driver->WatchFd(), -1);
    line.ends.Send(std::string("7\x7f" "3\r\0q\r\nd", 9));
    EXPECT_EQ(line.Keys(7), "7\x7f" "3\rq\rd");
    line.port->Write("a\xff" "z");
    line.port->SendWritten();  // as the program does before it waits
    EXPECT_EQ(line.ends.Receive("z"), "a\xff" "z");
  }
}

// A caller who floods the negotiation and reads nothing gets no more answers
// than a small backlog: they do not pile up in the program's memory.
TEST(DescriptorLine, AnswersToANegotiationFloodStayBounded) {
  DescriptorLine line(Kind::kSocket, true);
  ASSERT_EQ(line.opened, kSerialOpened);
  std::string toggles;
  // Each request reverses the one before, so none can be passed over as a repeat of the current
  // state.
  for (int i = 0; i < 1000; ++i) toggles += "\xff\xfd\x01\xff\xfe\x01";  // DO ECHO, DONT ECHO
  // Each round is 6 bytes, so a send is 6000 and the flood 1,200,000. An answer is as long as its
  // request, so answering them all would return about as much; the limit below is 600,000.
  const std::size_t floodBytes = 200 * toggles.size();
  for (int i = 0; i < 200; ++i) line.ends.Send(toggles);
  line.ends.Send("k");
  // The k comes through only once the flood before it has been read, although the test has not
  // read any answers yet.
  ASSERT_EQ(line.Keys(1), "k");
  line.port->Write("END");
  std::string answers = line.ends.Receive("END");
  ASSERT_TRUE(answers.ends_with("END"));
  EXPECT_LT(answers.size(), floodBytes / 2) << "every toggle was answered";
}

TEST(DescriptorLine, DescriptorsThatAreNotOpenDoNotOpenThePort) {
  int received = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Looks for a number that is certainly not open, starting well above those a test process
  // normally uses.
  int closed = 1000;
  while (fcntl(closed, F_GETFD) != -1) ++closed;
  DescriptorLineDriver driver(received);
  SerialPort port(driver);
  EXPECT_EQ(port.Open(1, 1024, 128), kSerialNoPort) << "nothing given yet";
  // The numbers are accepted here because they are only stored. It is Attach that finds them
  // closed.
  ASSERT_TRUE(driver.UseInheritedLine({closed, closed, false}));
  EXPECT_EQ(port.Open(1, 1024, 128), kSerialNoPort);
  EXPECT_FALSE(port.Carrier());
  close(received);
}

}  // namespace
}  // namespace horavel
