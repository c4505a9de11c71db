#include "visit/command_tail.h"

#include "terminal/text.h"

namespace horavel {

namespace {

// The descriptor after /HANDLE: blanks, then decimal digits up to a blank,
// a slash or the end. Anything else, or a number too large for a
// descriptor, gives -1.
int HandleNumber(std::string_view rest) {
  std::size_t at = rest.find_first_not_of(' ');
  if (at == std::string_view::npos) return -1;
  int number = 0;
  std::size_t digits = 0;
  for (; at < rest.size() && rest[at] != ' ' && rest[at] != '/'; ++at, ++digits) {
    char c = rest[at];
    if (c < '0' || c > '9' || number > 9999999) return -1;
    number = number * 10 + (c - '0');
  }
  return digits == 0 ? -1 : number;
}

// --help and -h as a Linux user types them: whole words of the tail, so that
// a task number or a descriptor that happens to read -H is left alone.
bool HoldsHelpWord(std::string_view t) {
  std::size_t at = 0;
  while (at < t.size()) {
    std::size_t end = t.find(' ', at);
    if (end == std::string_view::npos) end = t.size();
    std::string_view word = t.substr(at, end - at);
    if (word == "--HELP" || word == "-H") return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

CommandTail ParseCommandTail(std::string_view tail) {
  CommandTail result;
  auto first = tail.find_first_not_of(' ');
  result.upper = first == std::string_view::npos ? std::string{} : UpperCased(tail.substr(first));
  const std::string& t = result.upper;
  auto holds = [&](std::string_view option) { return t.find(option) != std::string::npos; };

  result.help = t.empty() || holds("/?") || holds("/HELP") || HoldsHelpWord(t);
  if (holds("/COM0") || holds("/LOCAL")) result.comPort = 0;
  for (int n = 1; n <= 4; ++n)
    if (holds("/COM" + std::to_string(n))) result.comPort = static_cast<std::int16_t>(n);

  if (auto at = t.find("/T"); at != std::string::npos) {
    result.hasTask = true;
    result.taskNumber = t.substr(at + 2, 2);
  }
  if (auto at = t.find("/B"); at != std::string::npos) {
    auto digits = t.find_first_not_of("0123456789", at + 2);
    result.baudRate = t.substr(at + 2, digits == std::string::npos ? std::string::npos : digits - at - 2);
  }
  if (holds("/STDIO")) result.hostLine = HostLine::kStdio;
  if (auto at = t.find("/HANDLE"); at != std::string::npos) {
    result.hostLine = HostLine::kHandle;
    result.handle = HandleNumber(std::string_view(t).substr(at + 7));
  }
  return result;
}

}  // namespace horavel
