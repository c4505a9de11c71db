// The host stand-in run as a program, with the built horavel behind it:
// what a scripted or relayed caller gets, and what the host reports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testkit/machine/pty_reader.h"
#include "testkit/visit_harness.h"

namespace horavel {
namespace {

// A tool of the build (horavel-host unless told) started with the given
// options, its standard output and error collected until it ends; its
// standard input is a pipe of the test's, or nothing.
class ToolProcess {
 public:
  explicit ToolProcess(const std::vector<std::string>& args, const std::string& tool = "horavel-host",
                       bool input = false) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDONLY);
      dup2(input ? in[0] : null, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      std::vector<std::string> words = {std::string(HORAVEL_TOOLS_DIR) + "/" + tool};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(121);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    inFd_ = in[1];
    outFd_ = out[0];
    errFd_ = err[0];
    out_ = std::make_unique<PtyCollector>(outFd_);
    err_ = std::make_unique<PtyCollector>(errFd_);
  }
  ~ToolProcess() {
    if (pid_ > 0) Wait();
    out_.reset();
    err_.reset();
    close(inFd_);
    close(outFd_);
    close(errFd_);
  }
  void Type(const std::string& keys) {
    EXPECT_EQ(write(inFd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The exit status; -1 when the host was still running after a minute.
  int Wait() {
    int ended = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    pollfd p{ended, POLLIN, 0};
    bool exited = poll(&p, 1, 60000) > 0;
    close(ended);
    if (!exited) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    EXPECT_TRUE(out_->WaitForClose());
    EXPECT_TRUE(err_->WaitForClose());
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out() const { return out_->Received(); }
  std::string Err() const { return err_->Received(); }
  PtyCollector& OutCollector() { return *out_; }
  PtyCollector& ErrCollector() { return *err_; }

 private:
  pid_t pid_ = -1;
  int inFd_ = -1, outFd_ = -1, errFd_ = -1;
  std::unique_ptr<PtyCollector> out_, err_;
};

// A BBS directory whose COM1 is the host's line, and a caller's script.
class HostVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    bbs.WriteConfig({"accountlimit 500", "maxdepositlimit 60", "highlightedwords 47", "com1 ./com1.pty"});
  }
  std::vector<std::string> ScriptedVisit(const std::string& line, const std::string& script,
                                         std::vector<std::string> more = {}) {
    bbs.WriteFile("caller.txt", script);
    std::vector<std::string> args = {"--dir",        bbs.dir.string(),
                                     "--name",       "Sam Sample",
                                     "--minutes",    "60",
                                     "--line",       line,
                                     "--caller",     "script=" + (bbs.dir / "caller.txt").string(),
                                     "--caller-log", (bbs.dir / "caller.log").string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  VisitHarness bbs;
};

// The main menu's last line for a balance, as the caller's terminal gets it.
constexpr const char* kMenuShown = "minutes in your account.";
// A new patron's way to the main menu.
const std::string kToTheMenu = std::string("expect Press ANY key\nsend x\nexpect ") + kMenuShown + "\n";
// A deposit of 10 minutes from there, and goodbye.
const std::string kDepositTen =
    "send d\nexpect deposit be?\nsend 10\\r\nexpect You have\\e[1;37m 10\nsend q\nexpect Thank-you\n";

// The same visits on every line the host can play the caller on.
class HostLines : public HostVisit, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostLines, ScriptedDepositIsReportedFromTheFilesItChanged) {
  ToolProcess host(
      ScriptedVisit(GetParam(), "# a new patron: the welcome, then the menu\n" + kToTheMenu + kDepositTen));
  EXPECT_EQ(host.Wait(), 0) << host.Err();
  std::string out = host.Out();
  EXPECT_TRUE(Has(out, "minutes left: 60 before, 50 after")) << out;
  EXPECT_TRUE(Has(out, "patron record 1: DeveVove 10, DiroRavo 0")) << out;
  EXPECT_TRUE(Has(out, "today: deposited 10, withdrawn 0, transferred 0")) << out;
  EXPECT_TRUE(Has(out, "HORAVEL  Deposited 10 minutes.")) << out;
  EXPECT_TRUE(Has(out, "exit status: 0 (the visit ended normally")) << out;
  EXPECT_EQ(bbs.ReadCaller().MinutesLeft(), 50);
  EXPECT_TRUE(Has(bbs.ReadFile("caller.log"), "Thank-you for dropping in"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(bbs.dir / "com1.pty")))
      << "the line's link outlived the visit";
}

// The deadline leaves the expects before the failing one time enough on a
// loaded machine.
TEST_P(HostLines, FailedExpectHangsUpAndSaysWhichLine) {
  ToolProcess host(
      ScriptedVisit(GetParam(), kToTheMenu + "# nothing like it comes\nexpect Never shown\n", {"--deadline", "3"}));
  EXPECT_EQ(host.Wait(), 65);
  EXPECT_TRUE(Has(host.Err(), "line 5: expect \"Never shown\": not seen within 3 seconds")) << host.Err();
  std::string out = host.Out();
  EXPECT_TRUE(Has(out, "exit status: 6 (the carrier was lost")) << out;
  EXPECT_TRUE(Has(out, "minutes left: 60 before, 60 after")) << out;
}

TEST_P(HostLines, ScriptThatHangsUpInTheMiddleOfADeposit) {
  ToolProcess host(ScriptedVisit(GetParam(), kToTheMenu + "send d\nexpect deposit be?\nsend 1\nhangup\n"));
  EXPECT_EQ(host.Wait(), 6) << host.Err();
  std::string out = host.Out();
  EXPECT_TRUE(Has(out, "HORAVEL  User dropped carrier while online.")) << out;
  EXPECT_TRUE(Has(out, "minutes left: 60 before, 60 after")) << out;
  EXPECT_TRUE(Has(out, "DeveVove 0,")) << out;
}

INSTANTIATE_TEST_SUITE_P(Lines, HostLines, ::testing::Values("com1", "stdio", "pipes", "handle"),
                         [](const ::testing::TestParamInfo<const char*>& line) { return std::string(line.param); });

TEST_F(HostVisit, CallerOnHisOwnLineIsWaitedForAndHangsUpByClosingIt) {
  std::string link = (bbs.dir / "caller.pty").string();
  ToolProcess host({"--dir", bbs.dir.string(), "--name", "Sam Sample", "--line", "com1", "--caller", "link=" + link});
  ASSERT_EQ(host.ErrCollector().WaitFor("closing it hangs up"), PtyReadEnd::kMarker) << host.Err();
  EXPECT_FALSE(Has(host.Err(), "starting")) << "the visit began before the caller was there";
  int caller = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(caller, 0);
  {
    PtyCollector screen(caller);
    EXPECT_EQ(screen.WaitFor("Press ANY key"), PtyReadEnd::kMarker) << screen.Received();
    ASSERT_EQ(write(caller, "x", 1), 1);
    EXPECT_EQ(screen.WaitFor(kMenuShown), PtyReadEnd::kMarker) << screen.Received();
  }
  close(caller);
  EXPECT_EQ(host.Wait(), 6) << host.Err();
  EXPECT_TRUE(Has(host.Err(), "the caller hung up")) << host.Err();
  EXPECT_TRUE(Has(host.Out(), "User dropped carrier while online.")) << host.Out();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// An account found by name behind another, frozen: the report shows its
// number and the mark, and nothing of the log from before the visit.
TEST_F(HostVisit, FrozenAccountIsReportedWithItsMark) {
  bbs.WritePatrons(
      {VisitHarness::Patron("Ann Smith", 5, "12-01-2026"), VisitHarness::Patron("Sam Sample", 42, "NEVERNEVER")});
  bbs.WriteFile("horavel.log", "! 01 Dec 10:00:00 HORAVEL  an older visit\r\n");
  ToolProcess host(ScriptedVisit("com1", "expect frozen by the President.\n"));
  EXPECT_EQ(host.Wait(), 0) << host.Err();
  std::string out = host.Out();
  EXPECT_TRUE(Has(out, "patron record 2: DeveVove 42, DiroRavo 0, last visit NEVERNEVER, FROZEN")) << out;
  EXPECT_TRUE(Has(out, "HORAVEL  Booted off user: Account Frozen.")) << out;
  EXPECT_FALSE(Has(out, "an older visit")) << out;
}

// horavel-ptyline --open as the caller's terminal on the host's link: the
// relay carries both ways, and the end of the visit hangs it up.
TEST_F(HostVisit, PtylineOpensTheCallersLineAndIsHungUpAfterTheVisit) {
  std::string link = (bbs.dir / "caller.pty").string();
  ToolProcess host({"--dir", bbs.dir.string(), "--name", "Sam Sample", "--line", "com1", "--caller", "link=" + link});
  ASSERT_EQ(host.ErrCollector().WaitFor("closing it hangs up"), PtyReadEnd::kMarker) << host.Err();
  ToolProcess caller({"--open", link, "--log", (bbs.dir / "caller.log").string()}, "horavel-ptyline", true);
  ASSERT_EQ(caller.OutCollector().WaitFor("Press ANY key"), PtyReadEnd::kMarker) << caller.Err();
  caller.Type("x");
  ASSERT_EQ(caller.OutCollector().WaitFor(kMenuShown), PtyReadEnd::kMarker) << caller.Out();
  caller.Type("q");
  EXPECT_EQ(host.Wait(), 0) << host.Err();
  EXPECT_EQ(caller.Wait(), 0) << caller.Err();
  EXPECT_TRUE(Has(caller.Err(), "the line was hung up")) << caller.Err();
  EXPECT_TRUE(Has(bbs.ReadFile("caller.log"), "Thank-you for dropping in"));
}

// A telnet client: the host's offer answered as a client agrees to it, then
// the visit over the connection the program was handed.
TEST_F(HostVisit, TelnetClientIsNegotiatedWithThenHandedToTheProgram) {
  using namespace std::string_literals;
  ToolProcess host({"--dir", bbs.dir.string(), "--name", "Sam Sample", "--line", "telnet", "--port", "0"});
  ASSERT_EQ(host.ErrCollector().WaitFor(" (telnet"), PtyReadEnd::kMarker) << host.Err();
  std::string said = host.Err();
  int port = std::stoi(said.substr(said.find("port ") + 5));
  int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  {
    PtyCollector screen(client);
    // IAC WILL ECHO, WILL SGA, DO SGA, WILL BINARY, DO BINARY.
    const std::string offer = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00"s;
    ASSERT_EQ(screen.WaitFor(offer), PtyReadEnd::kMarker);
    const std::string agreed = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfd\x00\xff\xfb\x00"s;
    auto send = [&](const std::string& keys) {
      ASSERT_EQ(write(client, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    };
    send(agreed);
    ASSERT_EQ(screen.WaitFor("Press ANY key"), PtyReadEnd::kMarker) << screen.Received();
    send("x");
    ASSERT_EQ(screen.WaitFor(kMenuShown), PtyReadEnd::kMarker) << screen.Received();
    send("q");
    EXPECT_TRUE(screen.WaitForClose()) << "the connection outlived the visit";
    EXPECT_EQ(screen.Received().find(offer, offer.size()), std::string::npos) << "offered twice";
  }
  close(client);
  EXPECT_EQ(host.Wait(), 0) << host.Err();
  EXPECT_TRUE(Has(host.Out(), "HORAVEL  Logged in Sam Sample")) << host.Out();
}

// A BBS directory set up for the host's UNIX build: the record in the
// node's folder, a relayed telnet client on /STDIO.
class UnixHostVisit : public HostVisit {
 protected:
  void SetUp() override {
    bbs.WriteConfig({"accountlimit 500", "maxdepositlimit 60", "maxwithdrawlimit 60", "highlightedwords 47",
                     "callerfile node/%t/lastus.bbs", "stdio telnet"});
  }
  // Sam Caller with 60 minutes on task 0a.
  std::vector<std::string> UnixVisit(const std::string& line, const std::string& script,
                                     std::vector<std::string> more = {}) {
    bbs.WriteFile("caller.txt", script);
    std::vector<std::string> args = {"--host", "unix", "--dir",  bbs.dir.string(), "--name", "Sam Caller",
                                     "--task", "0a",   "--line", line,
                                     "--caller", "script=" + (bbs.dir / "caller.txt").string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  static constexpr const char* kRecord = "node/0a/lastus.bbs";
};

// The UNIX build's record of an ordinary ANSI caller as the host writes it,
// with the minutes given.
std::string UnixRecord(const std::string& name, int minutes) {
  std::string record(468, '\0');
  record.replace(0, name.size(), name);
  record[110] = static_cast<char>(minutes & 0xFF);
  record[111] = static_cast<char>(minutes >> 8);
  record[134] = 1;       // ANSI
  record[140] = '\xda';  // the flags word 0x00DA
  record[142] = 1;       // privilege: an ordinary caller
  record[163] = 23;      // the record's length in units of 20 bytes
  return record;
}

class UnixHostLines : public UnixHostVisit, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnixHostLines, DepositAndWithdrawalComeBackInTheNodesRecord) {
  ToolProcess host(UnixVisit(GetParam(), kToTheMenu +
                                             "send d\nexpect deposit be?\nsend 10\\r\nexpect You have\\e[1;37m 10\n"
                                             "send w\nexpect withdrawl be?\nsend 5\\r\nexpect You have\\e[1;37m 5\n"
                                             "send q\nexpect Thank-you\n"));
  EXPECT_EQ(host.Wait(), 0) << host.Err();
  std::string out = host.Out();
  EXPECT_TRUE(Has(out, "minutes left: 60 before, 55 after (node/0a/lastus.bbs)")) << out;
  // The name's NUL padding stays out of the log, and /T0a reached the program.
  EXPECT_TRUE(Has(out, "HORAVEL  Logged in Sam Caller\n")) << out;
  EXPECT_TRUE(Has(out, "HORAVEL  Logged in with 60 minutes left on task 0A.")) << out;
  EXPECT_TRUE(Has(out, "HORAVEL  Withdrawl of 5 minutes.")) << out;
  EXPECT_TRUE(Has(out, "patron record 1: DeveVove 5, DiroRavo 0")) << out;
  // Nothing of the record but the minutes changed, and its length stayed.
  EXPECT_EQ(bbs.ReadFile(kRecord), UnixRecord("Sam Caller", 55));
}

// Backspace and Enter go out as a telnet client sends them, DEL and CR NUL:
// the 7 is taken back, and the NUL is no key of the menu's.
TEST_P(UnixHostLines, DeleteAndCrNulEditAndEndTheAmount) {
  ToolProcess host(UnixVisit(GetParam(), kToTheMenu + "send d\nexpect deposit be?\nsend 7\\b3\\r\n"
                                                      "expect You have\\e[1;37m 3 minutes\nsend q\nexpect Thank-you\n"));
  EXPECT_EQ(host.Wait(), 0) << host.Err();
  std::string out = host.Out();
  EXPECT_TRUE(Has(out, "HORAVEL  Deposited 3 minutes.\n")) << out;
  EXPECT_TRUE(Has(out, "minutes left: 60 before, 57 after")) << out;
}

INSTANTIATE_TEST_SUITE_P(Lines, UnixHostLines, ::testing::Values("stdio", "handle"),
                         [](const ::testing::TestParamInfo<const char*>& line) { return std::string(line.param); });

// A door that keeps its command tail, the record it was given and the
// caller's first five keys, in a folder whose name the shell would split
// and unquote.
TEST_F(UnixHostVisit, DoorGetsItsTailThroughTheShellAndTheKeysATelnetClientSends) {
  using namespace std::string_literals;
  // The same file however horavel.cfg spells its path.
  bbs.WriteConfig({"callerfile ./node/%t/lastus.bbs", "stdio telnet"});
  std::filesystem::path folder = bbs.dir / "door's folder";
  std::filesystem::create_directory(folder);
  std::string door = (folder / "keys door").string();
  bbs.WriteFile("door's folder/keys door",
                "#!/bin/sh\n"
                "printf '%s\\n' \"$@\" > tail.txt\n"
                "cp node/0a/lastus.bbs given.bbs\n"
                "if [ \"$1\" = /STDIO ]; then line=0; else line=3; fi\n"
                "printf 'Amount? ' >&$line\n"
                "head -c 5 <&$line > keys.bin\n"
                "printf 'Done.' >&$line\n"
                // One more key before it ends: a pty's hang-up may drop what
                // its reader has not read yet.
                "head -c 1 <&$line > /dev/null\n");
  std::filesystem::permissions(door, std::filesystem::perms::owner_all);
  struct Case {
    const char* line;
    bool link;  // a terminal of the caller's own rather than the script
    const char* tail;
  } cases[] = {
      {"stdio", false, "/STDIO\n/T0a\n"},
      {"handle", false, "/HANDLE\n3\n/T0a\n"},
      {"stdio", true, "/STDIO\n/T0a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.link ? " with a link" : " with a script"));
    std::filesystem::remove(bbs.dir / "keys.bin");
    std::string link = (bbs.dir / "caller.pty").string();
    std::vector<std::string> args = UnixVisit(c.line, "expect Amount? \nsend 7\\b3\\r\nexpect Done.\nsend x\n",
                                              {"--program", door});
    if (c.link) args.insert(args.end(), {"--caller", "link=" + link});  // in place of the script
    ToolProcess host(args);
    int caller = -1;
    if (c.link) {
      ASSERT_EQ(host.ErrCollector().WaitFor("closing it hangs up"), PtyReadEnd::kMarker) << host.Err();
      caller = open(link.c_str(), O_RDWR | O_NOCTTY);
      ASSERT_GE(caller, 0);
      {
        PtyCollector screen(caller);
        EXPECT_EQ(screen.WaitFor("Amount? "), PtyReadEnd::kMarker) << screen.Received();
        // A terminal's Backspace is DEL already; its Enter is a CR alone.
        ASSERT_EQ(write(caller, "7\x7f" "3\r", 4), 4);
        EXPECT_EQ(screen.WaitFor("Done."), PtyReadEnd::kMarker) << screen.Received();
        ASSERT_EQ(write(caller, "x", 1), 1);
      }
    }
    // The caller stays on the line until the door has ended: closing it
    // first would be a hang-up.
    EXPECT_EQ(host.Wait(), 0) << host.Err();
    if (caller >= 0) close(caller);
    EXPECT_EQ(bbs.ReadFile("tail.txt"), c.tail);
    EXPECT_EQ(bbs.ReadFile("given.bbs"), UnixRecord("Sam Caller", 60));
    EXPECT_EQ(bbs.ReadFile("keys.bin"), "7\x7f" "3\r\0"s);
  }
}

// Nothing is written, and the host names the lines to put in, when the
// program would miss the record or take the line otherwise.
TEST_F(UnixHostVisit, SettingsThatMissTheHostAreNamedWithTheLinesToPutIn) {
  struct Case {
    const char* line;
    std::vector<std::string> settings;
    const char* said;
  } cases[] = {
      {"stdio", {}, "Put these lines in it:\n  callerfile node/%t/lastus.bbs\n  stdio telnet\n"},
      {"handle", {"stdio telnet"}, "Put this line in it:\n  callerfile node/%t/lastus.bbs\n"},
      {"handle",
       {"callerfile node/%t/lastuser.bbs", "callerrecord packed", "telnet NO"},
       "in place of its own callerfile and callerrecord lines:\n  callerfile node/%t/lastus.bbs\n  callerrecord unix\n"
       "and take out this line:\n  telnet NO\n"},
      {"stdio", {"callerfile node/%t/lastus.bbs", "stdio raw"}, "in place of its own stdio line:\n  stdio telnet\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    bbs.WriteConfig(c.settings);
    ToolProcess host(UnixVisit(c.line, "expect x\n"));
    EXPECT_EQ(host.Wait(), 69);
    EXPECT_TRUE(Has(host.Err(), c.said)) << host.Err();
    EXPECT_FALSE(bbs.Exists("node")) << "nothing is written for a visit that cannot start";
  }
}

TEST_F(HostVisit, Com1WithoutADeviceSaysWhichLineToAdd) {
  bbs.WriteConfig();
  ToolProcess host(ScriptedVisit("com1", "expect x\n"));
  EXPECT_EQ(host.Wait(), 69);
  EXPECT_TRUE(Has(host.Err(), "names no device for COM1. Add this line to it")) << host.Err();
  EXPECT_TRUE(Has(host.Err(), "\n  com1 ./com1.pty\n")) << host.Err();
  EXPECT_FALSE(bbs.Exists("lastuser.bbs")) << "nothing is written for a visit that cannot start";
}

}  // namespace
}  // namespace horavel
