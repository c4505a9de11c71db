#include "visit/command_tail.h"

#include "terminal/text.h"

namespace horavel {

CommandTail ParseCommandTail(std::string_view tail) {
  CommandTail result;
  auto first = tail.find_first_not_of(' ');
  result.upper = first == std::string_view::npos ? std::string{} : UpperCased(tail.substr(first));
  const std::string& t = result.upper;
  auto holds = [&](std::string_view option) { return t.find(option) != std::string::npos; };

  result.help = t.empty() || holds("/?") || holds("/HELP");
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
  return result;
}

}  // namespace horavel
