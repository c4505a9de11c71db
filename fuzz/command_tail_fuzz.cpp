// The command tail the host passes, on any bytes: the options as the
// reader's rules give them, blind to case and to leading blanks, and a task
// number that reaches a path only as letters and digits.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "terminal/text.h"
#include "visit/bank_config.h"
#include "visit/command_tail.h"
#include "visit/last_user_file.h"

namespace horavel {
namespace {

bool Same(const CommandTail& a, const CommandTail& b) {
  return a.upper == b.upper && a.help == b.help && a.comPort == b.comPort && a.hasTask == b.hasTask &&
         a.taskNumber == b.taskNumber && a.baudRate == b.baudRate && a.hostLine == b.hostLine &&
         a.handle == b.handle;
}

bool Holds(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

void CheckOptions(std::string_view tail, const CommandTail& t) {
  const std::size_t first = tail.find_first_not_of(' ');
  FUZZ_CHECK(t.upper.size() == (first == std::string_view::npos ? 0 : tail.size() - first));
  FUZZ_CHECK(t.upper.empty() || t.upper.front() != ' ');
  FUZZ_CHECK(std::none_of(t.upper.begin(), t.upper.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
  if (t.upper.empty()) FUZZ_CHECK(t.help);
  if (Holds(t.upper, "/?") || Holds(t.upper, "/HELP")) FUZZ_CHECK(t.help);

  // With several ports the highest wins.
  std::int16_t port = 0;
  for (int n = 1; n <= 4; ++n)
    if (Holds(t.upper, "/COM" + std::to_string(n))) port = static_cast<std::int16_t>(n);
  FUZZ_CHECK(t.comPort == port);

  FUZZ_CHECK(t.hasTask == Holds(t.upper, "/T"));
  FUZZ_CHECK(t.taskNumber.size() <= 2);
  if (t.hasTask) FUZZ_CHECK(t.taskNumber == t.upper.substr(t.upper.find("/T") + 2, 2));
  else FUZZ_CHECK(t.taskNumber.empty());
  FUZZ_CHECK(std::all_of(t.baudRate.begin(), t.baudRate.end(), [](char c) { return c >= '0' && c <= '9'; }));

  const HostLine line = Holds(t.upper, "/HANDLE")  ? HostLine::kHandle
                        : Holds(t.upper, "/STDIO") ? HostLine::kStdio
                                                   : HostLine::kNone;
  FUZZ_CHECK(t.hostLine == line);
  if (line != HostLine::kHandle) FUZZ_CHECK(t.handle == -1);
  FUZZ_CHECK(t.handle >= -1 && t.handle <= 99999999);
  if (t.handle >= 0) {
    // The number is the digits after /HANDLE and its blanks, up to a blank,
    // a slash or the end.
    std::string_view rest = std::string_view(t.upper).substr(t.upper.find("/HANDLE") + 7);
    rest.remove_prefix(rest.find_first_not_of(' '));
    rest = rest.substr(0, rest.find_first_of(" /"));
    int number = -1;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    FUZZ_CHECK(error == std::errc{} && end == rest.data() + rest.size() && number == t.handle);
  }
}

// A callerfile with %t takes the task number only when it is letters and
// digits, lower-cased; anything else is refused with a reason.
void CheckTaskPath(const CommandTail& t) {
  BankConfig config;
  config.callerfile = "node/%t/lastus.bbs";
  const LastUserPath node = LastUserPathFor(config, t);
  const bool safe = t.hasTask && !t.taskNumber.empty() &&
                    std::all_of(t.taskNumber.begin(), t.taskNumber.end(), [](char c) {
                      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
                    });
  if (safe) {
    FUZZ_CHECK(node.problem.empty());
    FUZZ_CHECK(node.path == "node/" + LowerCased(t.taskNumber) + "/lastus.bbs");
  } else {
    FUZZ_CHECK(!node.problem.empty() && node.path.empty());
  }

  config.callerfile.clear();
  config.lastuser = "./";
  const LastUserPath dos = LastUserPathFor(config, t);
  FUZZ_CHECK(dos.problem.empty());
  FUZZ_CHECK(dos.path == (t.hasTask ? "./lastus" + t.taskNumber + ".bbs" : std::string("./lastuser.bbs")));
}

}  // namespace
}  // namespace horavel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace horavel;
  const std::string_view tail(reinterpret_cast<const char*>(data), size);
  const CommandTail parsed = ParseCommandTail(tail);
  CheckOptions(tail, parsed);
  CheckTaskPath(parsed);

  // Case and leading blanks change nothing; the upper-cased tail reads the same.
  FUZZ_CHECK(Same(ParseCommandTail(LowerCased(tail)), parsed));
  FUZZ_CHECK(Same(ParseCommandTail("   " + std::string(tail)), parsed));
  FUZZ_CHECK(Same(ParseCommandTail(parsed.upper), parsed));
  return 0;
}
