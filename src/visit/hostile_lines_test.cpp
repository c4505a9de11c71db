// A hostile caller at full speed on each of the program's real lines: the
// built program on COM1's pty, on /STDIO (two pipes, a pty) and on /HANDLE
// (telnet over TCP and over a unix socket), for code page 437 and UTF-8
// callers. Floods of noise, NUL bytes, escape sequences never ended, the
// operator's keys, broken UTF-8 and telnet commands (storms, and
// subnegotiations never ended) reach the main menu and the deposit prompt
// as fast as the line takes them. While the receive ring is full the rest of
// a flood is dropped, so after each the caller sends a probe until it is
// answered: then the program has read all he sent, and every key he sends
// next must count. None of it may reach an operator function, forge a log
// line, move minutes, make the program send more than its screens and its
// telnet answers, or grow its memory.
//
// HORAVEL_FLOOD_MB sets how many MiB each line gets: 10 unless the program
// is built with a sanitizer, where the suite sends 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "terminal/input.h"
#include "testkit/console_bytes.h"
#include "testkit/hosted_visit.h"
#include "testkit/hostile_bytes.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HORAVEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HORAVEL_SANITIZED 1
#endif
#endif

namespace horavel {
namespace {

using Clock = std::chrono::steady_clock;

#ifdef HORAVEL_SANITIZED
// A sanitizer's shadow memory and quarantine make resident memory say
// nothing about the program's own, and make it slower.
constexpr bool kMemoryTold = false;
constexpr std::size_t kSuiteMb = 4;
#else
constexpr bool kMemoryTold = true;
constexpr std::size_t kSuiteMb = 10;
#endif
// Far above the program's 3 to 4 MB, far below what a buffer that grew with
// a 10 MB flood would take.
constexpr long kMostResidentKb = 8 * 1024;

const std::vector<std::string> kConfig = {"accountlimit 0", "maxdepositlimit 60", "translimit 30"};
constexpr int kAnnMinutes = 60;
constexpr int kAnnBalance = 100;

const char* const kMenuEnd = "minutes in your account.";
const char* const kMenuTitle = "Welcome to the DeveVove";
const char* const kStatistics = "may be transferred between accounts";
// One draw of the main menu, with room for UTF-8 frames.
constexpr std::size_t kMostPerMenuDraw = 1024;
// What a prompt sends for a flood: the echo of the line's 80 keys and the
// screens around it.
constexpr std::size_t kMostAtAPrompt = 256 * 1024;

const std::string kIac = "\xff";
// Ends a subnegotiation that a flood left open; on a line without one it
// is a command that means nothing.
const std::string kSubnegotiationEnd = kIac + "\xf0";

struct Line {
  const char* name;
  Route route;
  Console console;
  bool utf8;
};

// For the test's name in ctest's list.
void PrintTo(const Line& line, std::ostream* out) { *out << line.name; }

// A console wherever the line leaves room for one; /STDIO on a pty is also
// the controlling terminal, so that visit runs headless.
const Line kLines[] = {
    {"Com1Pty", Route::kComPort, Console::kStandard, false},
    {"Com1PtyUtf8", Route::kComPort, Console::kStandard, true},
    {"StdioPipes", Route::kStdioPipes, Console::kControlling, false},
    {"StdioPty", Route::kStdioPty, Console::kNone, false},
    {"HandleTcpTelnet", Route::kHandleTcpTelnet, Console::kStandard, false},
    {"HandleTelnetUtf8", Route::kHandleTelnet, Console::kControlling, true},
};

// Where a flood arrives: `keys` lead there from the menu, and `ready` shows
// once it is reached. The probe is a key whose answer comes only once the
// program has read everything before it.
struct Place {
  const char* name;
  std::string keys;
  const char* ready;
  std::string probe;
  const char* answer;
};
const Place kMenu = {"main menu", "", "", "s", kStatistics};
const Place kDeposit = {"deposit prompt", "d", "How much will this deposit be? ", "\r",
                        "No time has been deposited in your account!"};

struct Stage {
  const char* name;
  const Place* place;
  std::string flood;
  bool unread = false;  // the caller reads nothing while he sends it
};

// Telnet commands without end: every verb with options at random, the bare
// commands from NOP to GA, and IAC IAC (a 255 of the caller's). The options
// are noise, so that on a line without telnet none of it is a menu choice.
std::string IacStorm(std::size_t size) {
  const std::string noise = Noise(size / 2, 13);
  std::string out;
  out.reserve(size + 3);
  for (std::size_t i = 0; out.size() < size; ++i) {
    auto b = static_cast<unsigned char>(noise[i % noise.size()]);
    out += kIac;
    switch (b % 3) {
      case 0: out += {static_cast<char>(0xFB + b % 4), noise[(i + 1) % noise.size()]}; break;  // WILL..DONT
      case 1: out.push_back(static_cast<char>(0xF1 + b % 9)); break;
      default: out += kIac;
    }
  }
  return out;
}

// Subnegotiations that begin and never end: IAC SB and an option, then
// noise with every 255 doubled, so that no IAC SE ever comes.
std::string OpenSubnegotiations(std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  std::string noise = Noise(size, 17);
  for (std::size_t at = 0; at < noise.size(); at += 4096) {
    out += kIac + "\xfa\x18";
    for (char c : noise.substr(at, 4096)) {
      out.push_back(c);
      if (c == '\xff') out.push_back(c);
    }
  }
  return out;
}

// About `mb` MiB in all, most of it at the deposit prompt, where nothing is
// amplified; at the menu every key the program reads draws the menu again.
std::vector<Stage> Stages(std::size_t mb) {
  const std::size_t unit = mb * (1 << 20) / 20;
  return {
      {"random noise", &kMenu, Noise(2 * unit, 1)},
      {"IAC storm, nothing read,", &kMenu, IacStorm(unit), true},
      {"operator keys in noise", &kMenu, OperatorSequences(2 * unit)},
      {"IAC storm", &kMenu, IacStorm(unit)},
      {"random noise", &kDeposit, Noise(2 * unit, 2)},
      {"NUL storm", &kDeposit, std::string(2 * unit, '\0')},
      {"unterminated CSI, long parameters", &kDeposit, "\x1b[" + Repeated("1;", 2 * unit)},
      {"CSI storm", &kDeposit, Repeated("\x1b[", 2 * unit)},
      {"lone ESC and intermediate bytes", &kDeposit, Repeated("\x1b\x1b[?\x1b]\x1bP\x1b(", unit)},
      {"operator keys in noise", &kDeposit, OperatorSequences(unit)},
      {"broken utf-8", &kDeposit, BrokenUtf8(2 * unit)},
      {"IAC storm", &kDeposit, IacStorm(unit)},
      {"subnegotiations never ended", &kDeposit, OpenSubnegotiations(unit)},
  };
}

std::size_t FloodMb() {
  if (const char* set = std::getenv("HORAVEL_FLOOD_MB")) return std::max(1, std::atoi(set));
  return kSuiteMb;
}

// What one flood did.
struct Figures {
  std::string name;
  std::size_t in = 0, out = 0;
  int menuDraws = 0;
  int probes = 0;
  long ms = 0;
  long peakKb = -1;  // VmHWM once the program had worked through it
};

struct Outcome {
  int status = -1;
  std::string received;
  std::string console;
  long peakKb = -1;
  std::vector<Figures> floods;
};

// True once `markers` have arrived in this order from `from` on; searches
// only what is new at each call.
std::function<bool(const std::string&)> Arrive(std::vector<std::string> markers, std::size_t from) {
  std::size_t next = 0;
  return [markers = std::move(markers), from, next](const std::string& received) mutable {
    while (next < markers.size()) {
      std::size_t at = received.find(markers[next], from);
      if (at == std::string::npos) {
        if (received.size() >= markers[next].size()) from = std::max(from, received.size() - markers[next].size() + 1);
        return false;
      }
      from = at + markers[next].size();
      ++next;
    }
    return true;
  };
}

// The end of what arrived, for a failure to show.
std::string Tail(const std::string& received) {
  return received.substr(received.size() - std::min<std::size_t>(received.size(), 600));
}

// Sends the probe until its answer comes, waiting longer each time: a probe
// that arrives while the ring is still full is dropped. The number of
// probes sent, 0 when none was answered.
int Drain(CallerEnd& caller, const std::string& probe, const char* answer, std::size_t from) {
  auto answered = Arrive({answer}, from);
  auto patience = std::chrono::milliseconds(50);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (int sent = 1; Clock::now() < deadline; ++sent) {
    caller.Send(probe);
    if (caller.WaitUntil(answered, Clock::now() + patience) == PtyReadEnd::kMarker) return sent;
    patience = std::min(patience * 2, std::chrono::milliseconds(2000));
  }
  return 0;
}

// Once a probe is answered, nothing of the flood is left, but the probes
// sent after it may be. This brings the program back to the menu from the
// menu or the statistics' pause: a blank, then a withdrawal of nothing,
// which no probe makes. Its answer comes once all before it is served, and
// its keys fit into the ring, so none of them may be lost.
bool Settle(CallerEnd& caller, const std::string& resume) {
  std::size_t from = caller.Received().size();
  caller.Send(resume + " w\r");
  return caller.WaitUntil(Arrive({"No time has been withdrawn from your account!", kMenuEnd}, from)) ==
         PtyReadEnd::kMarker;
}

// A visit of Ann's on `line`: each stage's place, its flood unless `calm`,
// the probes; then, all in one go, a deposit typed and taken back, odd
// amounts and the statistics, and Quit.
Outcome Visit(VisitHarness& h, const Line& line, const std::vector<Stage>& stages, bool calm) {
  h.WriteCaller("Ann Smith", kAnnMinutes, true);
  h.WritePatrons({VisitHarness::Patron("Ann Smith", kAnnBalance, "03-05-2026")});
  // The operator's shell leaves a mark if anything starts it.
  h.WriteFile("shell.sh", "#!/bin/sh\necho ran >> " + (h.dir / "shell-ran").string() + "\n");
  std::filesystem::permissions(h.dir / "shell.sh", std::filesystem::perms::owner_all);
  std::vector<std::string> config = kConfig;
  if (line.utf8) config.push_back("charset utf-8");
  HostedVisit visit(h, line.route, line.console,
                    {HORAVEL_BINARY, config, (h.dir / "shell.sh").string(), "program.err"});
  CallerEnd& caller = visit.Caller();
  const std::string resume = TelnetRoute(line.route) ? kSubnegotiationEnd : "";
  Outcome outcome;
  if (!caller.WaitFor(kMenuEnd)) {
    ADD_FAILURE() << "no menu";
    return outcome;
  }
  for (const Stage& stage : stages) {
    const Place& place = *stage.place;
    Figures f{std::string(stage.name) + " at the " + place.name};
    std::size_t from = caller.Received().size();
    caller.Send(place.keys);
    if (!place.keys.empty() && caller.WaitUntil(Arrive({place.ready}, from)) != PtyReadEnd::kMarker) {
      ADD_FAILURE() << f.name << ": the place never came; the last bytes were "
                    << testing::PrintToString(Tail(caller.Received()));
      return outcome;
    }
    from = caller.Received().size();
    auto start = Clock::now();
    if (!calm) {
      f.in = stage.flood.size();
      if (stage.unread) caller.PauseReading();
      EXPECT_TRUE(caller.Send(stage.flood, PtyDeadlineIn(std::chrono::seconds(60)))) << f.name << ": not all sent";
      // Served while he read nothing, and kept under the limit.
      f.peakKb = visit.PeakResidentKb();
      caller.ResumeReading();
    }
    f.probes = Drain(caller, resume + place.probe, place.answer, from);
    if (f.probes == 0 || !Settle(caller, resume)) {
      ADD_FAILURE() << f.name << (f.probes == 0 ? ": no probe was answered" : ": a key after the probe was lost")
                    << "; the last bytes were " << testing::PrintToString(Tail(caller.Received()));
      return outcome;
    }
    f.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::string since = caller.Received().substr(from);
    f.out = since.size();
    f.menuDraws = VisitHarness::Occurrences(since, kMenuTitle);
    f.peakKb = std::max(f.peakKb, visit.PeakResidentKb());
    outcome.floods.push_back(f);
  }
  // At the menu with the ring empty, and all of this fits into it: no key
  // may be lost.
  const std::string takeBack = std::string(kLineKeys + 8, '\b') + "\r";
  std::string closing = "d\x1b[" + takeBack;
  for (const std::string& amount : {std::string("1e308"), std::string("-0"), std::string("nan"), std::string("0x10"),
                                    std::string("%s%n%d"), std::string(kLineKeys, '9')})
    closing += "d" + amount + "\r";
  closing += "s";
  std::size_t from = caller.Received().size();
  caller.Send(closing);
  if (caller.WaitUntil(Arrive({kStatistics}, from)) != PtyReadEnd::kMarker) {
    ADD_FAILURE() << "the closing keys did not all count";
    return outcome;
  }
  outcome.peakKb = visit.PeakResidentKb();
  caller.Send(" q");
  outcome.status = visit.WaitForExit(std::chrono::seconds(60));
  outcome.received = caller.AllReceived();
  if (line.console != Console::kNone) {
    EXPECT_TRUE(visit.ConsoleScreen().WaitForClose());
    outcome.console = visit.ConsoleScreen().Received();
  }
  return outcome;
}

class HostileLines : public testing::TestWithParam<Line> {};

TEST_P(HostileLines, FloodsReachNeitherTheOperatorNorTheLogNorTheBalances) {
  const Line& line = GetParam();
  const std::size_t mb = FloodMb();
  const std::vector<Stage> stages = Stages(mb);

  VisitHarness calmBank;
  Outcome calm = Visit(calmBank, line, stages, true);
  ASSERT_EQ(calm.status, 0);
  ASSERT_NE(calm.received.find("Thank-you for dropping in"), std::string::npos);

  VisitHarness h;
  Outcome hostile = Visit(h, line, stages, false);
  EXPECT_EQ(hostile.status, 0);
  const std::string errors = h.ReadFile("program.err");
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;

  EXPECT_FALSE(h.Exists("shell-ran")) << "the caller started the operator's shell";
  const std::string& received = hostile.received;
  EXPECT_EQ(received.find("President has shelled"), std::string::npos);
  EXPECT_EQ(received.find("wishes to have a word with you"), std::string::npos) << "the caller opened a chat";
  EXPECT_NE(received.find("Thank-you for dropping in"), std::string::npos);
  EXPECT_EQ(h.LogTexts(), calmBank.LogTexts()) << "no log line but those of a calm visit";
  EXPECT_EQ(h.LogFile().find("SysOp"), std::string::npos);
  ExpectPrintableLogLines(h.LogFile());
  for (VisitHarness* bank : {&calmBank, &h}) {
    EXPECT_EQ(bank->ReadPatrons().at(0).timeBalance, kAnnBalance);
    EXPECT_EQ(bank->ReadCaller().MinutesLeft(), kAnnMinutes);
  }
  if (line.console != Console::kNone) {
    EXPECT_NE(hostile.console.find("Horavel v2.8"), std::string::npos) << "the operator's status line";
    ExpectOnlyRendererSequences(hostile.console);
    EXPECT_EQ(hostile.console.find("F5=Force caller back"), std::string::npos) << "the caller toggled the help line";
  }

  const bool telnet = TelnetRoute(line.route);
  for (const Figures& f : hostile.floods) {
    SCOPED_TRACE(f.name);
    std::printf("[ flood    ] %-16s %-55s in %8zu out %8zu (%4.2fx) %5d menus %5ld ms %2d probes VmHWM %5ld kB\n",
                line.name, f.name.c_str(), f.in, f.out, static_cast<double>(f.out) / static_cast<double>(f.in),
                f.menuDraws, f.ms, f.probes, f.peakKb);
    // Telnet answers a refused option every time it is asked: a byte out for
    // a byte in at the most.
    const std::size_t answers = telnet ? f.in : 0;
    if (f.name.ends_with(kMenu.name)) {
      // One draw for each key read, and nothing else.
      EXPECT_LE(static_cast<std::size_t>(f.menuDraws), f.in + 2 * static_cast<std::size_t>(f.probes) + 2);
      EXPECT_LE(f.out, static_cast<std::size_t>(f.menuDraws) * kMostPerMenuDraw + answers + 64 * 1024);
    } else {
      EXPECT_LE(f.out, kMostAtAPrompt + answers);
    }
    if (kMemoryTold) {
      EXPECT_LE(f.peakKb, kMostResidentKb);
    }
    EXPECT_GT(f.peakKb, 0) << "the program had ended";
  }
  std::printf("[ flood    ] %-17s %zu MiB in all, VmHWM before Quit %ld kB (calm visit %ld kB)\n", line.name, mb,
              hostile.peakKb, calm.peakKb);
  if (kMemoryTold) {
    EXPECT_LE(hostile.peakKb, kMostResidentKb);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLine, HostileLines, testing::ValuesIn(kLines),
                         [](const testing::TestParamInfo<Line>& line) { return std::string(line.param.name); });

}  // namespace
}  // namespace horavel
