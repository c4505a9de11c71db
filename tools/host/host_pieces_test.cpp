// The host's own pieces that need no program: the script, the options, the
// records the host writes and the telnet negotiation.
#include "caller_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host_kind.h"
#include "host_options.h"
#include "telnet_caller.h"
#include "terminal_text.h"

namespace horavel::host {
namespace {

// Names typed on a UTF-8 terminal reach the record in code page 437; bytes
// that are no UTF-8 are taken as code page 437 already.
TEST(TerminalText, NamesGoInAsCodePage437AndComeBackAsUtf8) {
  struct Case {
    std::string typed;
    std::optional<std::string> stored;
    bool shownAsTyped;  // the stored name comes back to the terminal as typed
  } cases[] = {
      {"Ann Smith", "Ann Smith", true},
      {"Ren\xc3\xa9 M\xc3\xbcller", "Ren\x82 M\x81ller", true},
      {"Ren\x82", "Ren\x82", false},             // already code page 437
      {"\xc5\x81ukasz", std::nullopt, false},     // L with stroke: not in code page 437
      {"\xc0\xa9", "\xc0\xa9", false},           // overlong: no UTF-8, kept as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437FromTerminal(c.typed), c.stored) << c.typed;
    if (c.shownAsTyped) {
      EXPECT_EQ(TerminalFromCp437(*c.stored), c.typed);
    }
  }
}

TEST(CallerScript, CommandsWithTheirTextsAndLines) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(ParseCallerScript("# a comment\r\n\nexpect Amount: \nsend 10\\r\n  hangup\n", steps, error)) << error;
  ASSERT_EQ(steps.size(), 3U);
  EXPECT_EQ(steps[0].kind, ScriptStep::kExpect);
  EXPECT_EQ(steps[0].text, "Amount: ") << "the text runs to the end of the line, blanks included";
  EXPECT_EQ(steps[0].line, 3);
  EXPECT_EQ(steps[1].kind, ScriptStep::kSend);
  EXPECT_EQ(steps[1].text, "10\r");
  EXPECT_EQ(steps[2].kind, ScriptStep::kHangUp);
  EXPECT_EQ(steps[2].line, 5);
}

TEST(CallerScript, Escapes) {
  struct Case {
    const char* written;
    std::string meant;
  } cases[] = {
      {"a\\rb", "a\rb"}, {"\\n\\t", "\n\t"},         {"\\e[1;37m", "\x1b[1;37m"},
      {"\\\\r", "\\r"},  {"\\x1B\\x7f", "\x1b\x7f"}, {"\\x00", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    std::string out, error;
    EXPECT_TRUE(DecodeEscapes(c.written, out, error)) << c.written << ": " << error;
    EXPECT_EQ(out, c.meant) << c.written;
  }
  // Messages show a text the way it would be written in the script.
  EXPECT_EQ(Printable("a\r\x1b[0m\x7f\\"), "a\\r\\e[0m\\x7F\\\\");
}

// A send's \r and \b are the Enter and Backspace keys, typed as a terminal
// or as a telnet client types them; \xNN and an expect's text are bytes.
TEST(CallerScript, EnterAndBackspaceAsTheCallersKeysSendThem) {
  using namespace std::string_literals;
  struct Case {
    const char* line;
    std::string terminal, telnet;
  } cases[] = {
      {"send 7\\b3\\r", "7\b3\r", "7\x7f" "3\r\0"s},
      {"send \\x08\\x0d\\x7f", "\b\r\x7f", "\b\r\x7f"},
      {"expect a\\r\\b", "a\r\b", "a\r\b"},
  };
  for (const Case& c : cases) {
    for (CallerKeys keys : {CallerKeys::kTerminal, CallerKeys::kTelnet}) {
      std::vector<ScriptStep> steps;
      std::string error;
      ASSERT_TRUE(ParseCallerScript(c.line, steps, error, keys)) << c.line << ": " << error;
      EXPECT_EQ(steps.at(0).text, keys == CallerKeys::kTelnet ? c.telnet : c.terminal) << c.line;
    }
  }
}

TEST(CallerScript, BadLinesAreNamedByNumber) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"expect ok\nwait 5\n", "line 2: unknown command \"wait\""},
      {"send \\q\n", "line 1: unknown escape \\q"},
      {"send a\\x4\n", "line 1: \\x needs two hex digits"},
      {"send a\\\n", "line 1: a \\ at the end"},
      {"\nexpect\n", "line 2: expect needs a text"},
      {"hangup now\n", "line 1: hangup takes no text"},
  };
  for (const Case& c : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(ParseCallerScript(c.script, steps, error)) << c.script;
    EXPECT_EQ(error.rfind(c.message, 0), 0U) << c.script << " gave: " << error;
  }
}

TEST(HostOptions, TheTailTheProgramGets) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> tail;
  } cases[] = {
      {{"--name", "Ann"}, {"/LOCAL"}},
      {{"--name", "Ann", "--task", "7", "--speed", "2400"}, {"/LOCAL", "/T07", "/B2400"}},
      {{"--name", "Ann", "--line", "com1", "--caller", "script=s", "--", "/X", "y"}, {"/COM1", "/X", "y"}},
      {{"--name", "Ann", "--line", "pipes", "--caller", "link=/tmp/l"}, {"/STDIO"}},
      {{"--name", "Ann", "--line", "handle", "--caller", "script=s", "--task", "12"}, {"/HANDLE3", "/T12"}},
      {{"--name", "Ann", "--line", "telnet", "--port", "0"}, {"/HANDLE3"}},
      // The UNIX build: always a task, in lower-case hex; its descriptor a word of its own.
      {{"--name", "Ann", "--host", "unix"}, {"/LOCAL", "/T01"}},
      {{"--name", "Ann", "--task", "0B", "--host", "unix", "--line", "stdio", "--caller", "script=s"},
       {"/STDIO", "/T0b"}},
      {{"--host", "unix", "--name", "Ann", "--line", "handle", "--caller", "script=s", "--task", "a"},
       {"/HANDLE", "3", "/T0a"}},
      {{"--host", "unix", "--name", "Ann", "--line", "telnet", "--task", "10"}, {"/HANDLE", "3", "/T10"}},
  };
  for (const Case& c : cases) {
    HostOptions options;
    EXPECT_EQ(ParseHostOptions(c.args, options), "");
    EXPECT_EQ(ProgramTail(options), c.tail);
  }
}

TEST(HostOptions, MistakesAreSaid) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "the caller needs a --name"},
      {{"--name", std::string(37, 'x')}, "--name must be 1 to 36 characters"},
      {{"--name", "Ann", "--minutes", "40000"}, "--minutes takes a whole number"},
      {{"--name", "Ann", "--task", "123"}, "--task takes one or two digits"},
      {{"--name", "Ann", "--line", "com9"}, "--line takes local, com1"},
      {{"--name", "Ann", "--line", "com1"}, "--line com1 needs a caller"},
      {{"--name", "Ann", "--caller", "script=s"}, "--line local has no caller's line"},
      {{"--name", "Ann", "--line", "telnet", "--caller", "link=x"},
       "with --line telnet the caller is the telnet client"},
      {{"--name", "Ann", "--line", "stdio", "--caller", "tty=x"}, "--caller takes link=PATH or script=FILE"},
      {{"--name", "Ann", "--deadline"}, "--deadline needs a value"},
      {{"--name", "Ann", "--frobnicate", "1"}, "unknown option --frobnicate"},
      {{"--name", "Ann", "--task", "0a"}, "--task takes one or two digits"},
      {{"--name", "Ann", "--host", "unix", "--task", "0g"}, "--task takes one or two hex digits with --host unix"},
      {{"--name", "Ann", "--task", "10a", "--host", "unix"}, "--task takes one or two hex digits with --host unix"},
      {{"--name", "Ann", "--host", "amiga"}, "--host takes dos or unix"},
      {{"--name", "Ann", "--host", "unix", "--line", "pipes", "--caller", "script=s"},
       "--host unix starts its doors on local, stdio, handle or telnet"},
  };
  for (const Case& c : cases) {
    HostOptions options;
    std::string error = ParseHostOptions(c.args, options);
    EXPECT_EQ(error.rfind(c.message, 0), 0U) << "gave: " << error;
  }
}

std::string SampleRecord(const char* name) {
  std::ifstream in(std::string(HORAVEL_SOURCE_DIR) + "/src/data/testdata/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The record the host writes for an ordinary ANSI caller has every field of
// the real UNIX build's record of one, where that host keeps it.
TEST(HostRecord, UnixRecordHasTheFieldsOfTheHostsOwn) {
  std::string sample = SampleRecord("lastus-before-door.bbs");
  ASSERT_EQ(sample.size(), 468U);
  HostOptions options;
  ASSERT_EQ(ParseHostOptions({"--host", "unix", "--name", "Sam Caller"}, options), "");
  CallerRecord record = CallerRecordFor(options);
  std::string written(record.bytes.begin(), record.bytes.end());
  ASSERT_EQ(written.size(), sample.size());
  struct Field {
    const char* name;
    std::size_t at, width;
  } fields[] = {{"name and its NUL padding", 0, 36},
                {"minutes", 110, 2},
                {"ANSI", 134, 1},
                {"flags", 140, 2},
                {"privilege", 142, 2},
                {"length byte", 163, 1}};
  for (const Field& f : fields) EXPECT_EQ(written.substr(f.at, f.width), sample.substr(f.at, f.width)) << f.name;
  // A caller without ANSI has neither the byte nor the flags of one.
  ASSERT_EQ(ParseHostOptions({"--host", "unix", "--name", "Sam Caller", "--no-ansi"}, options), "");
  record = CallerRecordFor(options);
  EXPECT_EQ(record.bytes[134] | record.bytes[140] | record.bytes[141], 0);
}

constexpr char kIac = '\xff', kDo = '\xfd', kDont = '\xfe', kWill = '\xfb', kWont = '\xfc';

TEST(TelnetNegotiation, DoneWhenEveryOfferIsAnsweredEvenAcrossReads) {
  TelnetNegotiation n;
  std::string reply;
  // Echo, go-ahead and binary agreed, one answer cut in two by the reads.
  std::string answers = {kIac, kDo, '\x01', kIac, kDo, '\x03', kIac, kWill, '\x03', kIac, kDont, '\x00', kIac};
  EXPECT_FALSE(n.Take(answers, reply));
  EXPECT_TRUE(n.Take(std::string{kWont, '\x00'}, reply));
  EXPECT_EQ(reply, "");
}

TEST(TelnetNegotiation, RequestsOfTheClientsOwnAreRefusedAndOtherBytesDropped) {
  TelnetNegotiation n;
  std::string reply;
  // Window size offered, terminal type asked for, a subnegotiation and a key.
  std::string bytes = {kIac, kWill, '\x1f', kIac, kDo, '\x18', kIac, '\xfa', '\x18', '\x01', kIac, '\xf0', 'x'};
  EXPECT_FALSE(n.Take(bytes, reply));
  EXPECT_EQ(reply, (std::string{kIac, kDont, '\x1f', kIac, kWont, '\x18'}));
  EXPECT_EQ(TelnetOffer(), (std::string{kIac, kWill, '\x01', kIac, kWill, '\x03', kIac, kDo, '\x03', kIac, kWill,
                                        '\x00', kIac, kDo, '\x00'}));
}

}  // namespace
}  // namespace horavel::host
