// A caller's keys from a script file, one command a line:
//   expect TEXT   wait until TEXT has come from the program since the last expect
//   send TEXT     type TEXT (escapes: \r \b \n \t \e \\ \xNN)
//   hangup        hang up the line
//   # ...         a comment; blank lines are passed over
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace horavel::host {

struct ScriptStep {
  enum Kind { kExpect, kSend, kHangUp };
  Kind kind = kSend;
  std::string text;  // escapes decoded
  int line = 0;      // in the file, from 1
};

// What a send's \r (Enter) and \b (Backspace) type: a terminal's CR and BS,
// or what a telnet client sends for those keys, CR NUL and DEL. \xNN is
// always the byte itself, and an expect's \r and \b are always CR and BS.
enum class CallerKeys { kTerminal, kTelnet };

// The text after an escape-decoding of `text`; false with `error` set for
// an escape that is not one of the script's.
bool DecodeEscapes(std::string_view text, std::string& out, std::string& error,
                   CallerKeys keys = CallerKeys::kTerminal);

// Parses a whole script. False with "line N: ..." in `error` at the first
// line that is not a command.
bool ParseCallerScript(std::string_view text, std::vector<ScriptStep>& steps, std::string& error,
                       CallerKeys keys = CallerKeys::kTerminal);

// The text as a person would write it in the script again, for messages.
std::string Printable(std::string_view bytes);

}  // namespace horavel::host
