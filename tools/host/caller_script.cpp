/*
 * Turns a caller's script into steps, and bytes back into script notation for messages.
 * ParseCallerScript cuts the text into lines, splits each into a command and its text, and has
 * DecodeEscapes turn that text into the bytes to send or wait for. Printable goes the other way.
 * Both directions use the one table kEscapes, so an escape added there is read and written alike.
 * Errors come back as text with a false result, and parsing stops at the first.
 */
#include "caller_script.h"

#include <cctype>
#include <cstdio>

namespace horavel::host {

namespace {

// The escapes besides \xNN, and the bytes they stand for.
struct Escape {
  char letter;
  char byte;
};
constexpr Escape kEscapes[] = {{'r', '\r'}, {'b', '\b'}, {'n', '\n'}, {'t', '\t'}, {'e', '\x1b'}, {'\\', '\\'}};

// The pointer leads into the constant table and stays valid; null means the letter is no escape.
// \x is not in the table because it takes digits, so DecodeEscapes handles it before asking here.
const Escape* EscapeOf(char letter) {
  for (const Escape& e : kEscapes)
    if (e.letter == letter) return &e;
  return nullptr;
}

const Escape* EscapeFor(char byte) {
  for (const Escape& e : kEscapes)
    if (e.byte == byte) return &e;
  return nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // tolower is defined only for unsigned char values and EOF, hence the cast for bytes from 128
  // up.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// On failure `out` keeps what was decoded before the bad escape, so use it only after true.
bool DecodeEscapes(std::string_view text, std::string& out, std::string& error, CallerKeys keys) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) {
      error = "a \\ at the end of the line escapes nothing (write \\\\ for a backslash)";
      return false;
    }
    if (text[i] == 'x') {
      // A missing digit counts as a bad one, so the text is never read past its end. Exactly two
      // digits are taken: \x1B is 1 * 16 + 11 = 27, and \x414 is the letter A followed by a 4.
      int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        error = "\\x needs two hex digits";
        return false;
      }
      out += static_cast<char>(high * 16 + low);
      // This leaves i on the second digit; the loop's own step moves past it.
      i += 2;
      continue;
    }
    const Escape* escape = EscapeOf(text[i]);
    if (!escape) {
      error = std::string("unknown escape \\") + text[i] + " (known: \\r \\b \\n \\t \\e \\\\ \\xNN)";
      return false;
    }
    if (keys == CallerKeys::kTelnet && escape->byte == '\r') {
      // The length is given because a plain C string would end at the NUL and lose it. Only the
      // escapes \r and \b are translated; \x0D and \x08 have gone through above unchanged.
      out += std::string("\r\0", 2);
    } else if (keys == CallerKeys::kTelnet && escape->byte == '\b') {
      out += '\x7f';
    } else {
      out += escape->byte;
    }
  }
  return true;
}

bool ParseCallerScript(std::string_view text, std::vector<ScriptStep>& steps, std::string& error, CallerKeys keys) {
  steps.clear();
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a script written on DOS
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    // Only a blank ends the command word, so a tab after send makes an unknown command. With two
    // blanks after send, the second belongs to the text.
    std::string_view word = line.substr(0, line.find(' '));
    // One blank parts the command from its text; the rest is the text as it stands.
    std::string_view rest = word.size() < line.size() ? line.substr(word.size() + 1) : std::string_view();
    ScriptStep step;
    step.line = number;
    if (word == "hangup") {
      step.kind = ScriptStep::kHangUp;
      if (rest.find_first_not_of(" \t") != std::string_view::npos) {
        error = "line " + std::to_string(number) + ": hangup takes no text";
        return false;
      }
    } else if (word == "expect" || word == "send") {
      step.kind = word == "expect" ? ScriptStep::kExpect : ScriptStep::kSend;
      std::string why;
      // An expect is decoded with terminal keys whatever `keys` says, since it is compared with
      // what the program sends, not with what a client types.
      if (!DecodeEscapes(rest, step.text, why, step.kind == ScriptStep::kSend ? keys : CallerKeys::kTerminal)) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
      }
      if (step.text.empty()) {
        error = "line " + std::to_string(number) + ": " + std::string(word) + " needs a text";
        return false;
      }
    } else {
      error = "line " + std::to_string(number) + ": unknown command \"" + std::string(word) +
              "\" (expect, send, hangup or # for a comment)";
      return false;
    }
    steps.push_back(std::move(step));
  }
  return true;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    // The table comes first, so a backslash is doubled and CR shows as \r instead of \x0D. That
    // keeps the result readable by DecodeEscapes with terminal keys.
    if (const Escape* escape = EscapeFor(c)) {
      out += {'\\', escape->letter};
    } else if (b < 0x20 || b >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace horavel::host
