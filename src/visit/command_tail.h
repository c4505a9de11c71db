// The options the host BBS passes on the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace horavel {

struct CommandTail {
  std::string upper;  // leading blanks removed, a to z upper-cased
  bool help = false;
  std::int16_t comPort = 0;
  bool hasTask = false;
  std::string taskNumber;
  std::string baudRate;  // the digits after /B
};

CommandTail ParseCommandTail(std::string_view tail);

}  // namespace horavel
