// The options the host BBS passes on the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace horavel {

// Where the host has put the caller when it hands him over on descriptors.
enum class HostLine {
  kNone,    // a COM port, or local use
  kStdio,   // /STDIO: input on descriptor 0, output on 1
  kHandle,  // /HANDLE<n> or /HANDLE <n>: both ways on descriptor n
};

struct CommandTail {
  std::string upper;  // leading blanks removed, a to z upper-cased
  bool help = false;
  std::int16_t comPort = 0;
  bool hasTask = false;
  std::string taskNumber;
  std::string baudRate;  // the digits after /B
  // /HANDLE wins over /STDIO; either one wins over /COMn and /LOCAL.
  HostLine hostLine = HostLine::kNone;
  int handle = -1;  // /HANDLE's descriptor; -1 when no number follows it
};

CommandTail ParseCommandTail(std::string_view tail);

}  // namespace horavel
