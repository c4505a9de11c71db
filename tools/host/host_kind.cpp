/*
 * Holds what depends on which BBS the host plays. CallerRecordFor builds the record to leave for
 * the program, UnixSettingsProblem compares the loaded settings with what a UNIX visit needs, and
 * ProgramCommand makes the words to execute. UnixSettingsProblem reads the configuration held by
 * the BbsDirectory, so that must have been read beforehand. No function here changes its arguments
 * or writes a file.
 */
#include "host_kind.h"

#include <cstring>

#include "platform/little_endian.h"

namespace horavel::host {

namespace {

// `last` stands before the final part only: three parts with ", " and " and " give "a, b and c",
// two give "a and b".
std::string JoinedWith(const std::vector<std::string>& parts, const char* between, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? last : between;
    text += parts[i];
  }
  return text;
}

}  // namespace

CallerRecord CallerRecordFor(const HostOptions& o) {
  CallerRecord record(o.host == HostKind::kUnix ? CallerLayout::kUnix : CallerLayout::kPacked);
  record.SetCallerName(o.name);
  // The casts keep 16 bits, so options beyond the range of int16_t would not arrive as given.
  record.SetMinutesLeft(static_cast<std::int16_t>(o.minutes));
  record.SetAnsiFlag(o.ansi ? 1 : 0);
  record.SetPrivilege(static_cast<std::int16_t>(o.privilege));
  // Only an ANSI caller's flags are known here; a caller without ANSI gets none.
  if (o.host == HostKind::kUnix && o.ansi)
    PutInt16(record.bytes, kUnixFlagsOffset, static_cast<std::int16_t>(kUnixAnsiCallerFlags));
  return record;
}

std::string UnixSettingsProblem(const BbsDirectory& bbs, const HostOptions& o) {
  const BankConfig& config = bbs.Config();
  std::vector<std::string> why, add, replaced, remove;
  // Each call adds a reason and a line together. The key is listed as replaced only if the
  // settings already have such a line, so the message tells a line to add from one to exchange.
  auto need = [&](const char* line, const char* key, bool present, std::string reason) {
    why.push_back(std::move(reason));
    add.emplace_back(line);
    if (present) replaced.emplace_back(key);
  };
  CallerFilePlace place = bbs.CallerFileOf(HostKind::kUnix, o.task);
  // The paths are compared, not the setting's text, so any callerfile that leads to the node's
  // record is accepted.
  if (!bbs.ProgramFinds(place, o.task)) {
    std::string looked = bbs.LastUserName(o.task);
    need(kUnixCallerFileLine, "callerfile", !config.callerfile.empty(),
         "the program would look for the caller's record at " + (looked.empty() ? "no path" : looked) + ", not " +
             place.name);
  }
  if (config.callerLayout == CallerLayout::kPacked)
    need("callerrecord unix", "callerrecord", true, "callerrecord packed refuses the UNIX build's record");
  if (o.line == LineMode::kStdio && !config.StdioTelnet())
    need(kUnixStdioLine, "stdio", !config.stdio.empty(),
         "/STDIO would take the CR NUL that the relay passes on for Enter as two keys");
  if ((o.line == LineMode::kHandle || o.line == LineMode::kTelnet) && !config.TelnetFilter()) {
    why.emplace_back("telnet no would let the telnet client's commands through as keys");
    // This problem is cured by removing a line, so it goes into `remove` and not through `need`.
    remove.emplace_back("telnet " + config.telnet);
  }
  if (why.empty()) return {};

  std::string text = (bbs.Dir() / kConfigFileName).string() + " is not set up for --host unix: " +
                     JoinedWith(why, "; ", "; and ") + ".";
  if (!add.empty()) {
    text += add.size() == 1 ? " Put this line in it" : " Put these lines in it";
    if (!replaced.empty())
      text += ", in place of its own " + JoinedWith(replaced, ", ", " and ") + (replaced.size() == 1 ? " line" : " lines");
    text += ":";
    for (const std::string& line : add) text += "\n  " + line;
  }
  if (!remove.empty()) {
    // The wording depends on whether lines to add were listed before it, as both parts form one
    // message.
    text += add.empty() ? " Take out this line:" : "\nand take out this line:";
    for (const std::string& line : remove) text += "\n  " + line;
  }
  return text;
}

std::vector<std::string> ProgramCommand(const HostOptions& o, const std::string& program,
                                        const std::vector<std::string>& tail) {
  if (o.host == HostKind::kDos) {
    // Each word stays a separate argument and no shell reads it, so nothing is quoted here.
    std::vector<std::string> words = {program};
    words.insert(words.end(), tail.begin(), tail.end());
    return words;
  }
  std::string line = "exec ";
  line += ShellWord(program);
  for (const std::string& word : tail) {
    line += ' ';
    // sh splits the line into words again, so each one is quoted by itself. A tail word "a b"
    // becomes 'a b' and arrives as one argument.
    line += ShellWord(word);
  }
  return {"/bin/sh", "-c", line};
}

std::string ShellWord(std::string_view word) {
  constexpr const char* kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
  // An empty word must be quoted as '' or it would vanish from the command line.
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and the quote opened again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace horavel::host
