/*
 * Turns the host's command line into checked options, and those into the command tail the program
 * gets. ParseHostOptions goes through the words once and checks each value by itself; the rules
 * that tie options together wait until after the loop, so --task may stand before or after --host.
 * A check answers with an empty string or with the message for the user, and the first message
 * ends the parse. ProgramTail tests nothing again and expects options that have passed.
 */
#include "host_options.h"

#include "terminal_text.h"
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace horavel::host {

const char kHostUsageText[] =
    "Usage: horavel-host --name NAME [options] [-- TAIL WORDS...]\n"
    "\n"
    "Plays the BBS for one visit: writes the caller's last-user record, starts\n"
    "the program on the chosen line, plays or relays the caller, and prints what\n"
    "the visit left behind. Exits with the program's exit status.\n"
    "\n"
    "The caller:\n"
    "  --name NAME          his name (1 to 36 characters)\n"
    "  --minutes N          minutes he has left (60)\n"
    "  --privilege N        his access level on the BBS (5, with --host unix 1;\n"
    "                       8 or more is the President)\n"
    "  --ansi, --no-ansi    whether his terminal takes ANSI colour (it does)\n"
    "  --task NN            the node's task: lastusNN.bbs and /TNN; with --host unix\n"
    "                       one or two hex digits: node/NN/lastus.bbs and /TNN (01)\n"
    "  --speed N            his line speed: /BN\n"
    "The BBS:\n"
    "  --host dos|unix      the BBS played (dos); unix writes the UNIX build's record\n"
    "                       to node/NN/lastus.bbs, starts sh -c 'exec PROGRAM TAIL'\n"
    "                       and types Enter and Backspace as a telnet client does:\n"
    "                       a script's \\r as CR NUL, its \\b as DEL, a link's CR as CR NUL\n"
    "  --dir DIR            the BBS directory with horavel.cfg (.)\n"
    "  --program PATH       the program (the horavel built beside the host)\n"
    "  --line MODE          local, com1, stdio, pipes, handle or telnet (local);\n"
    "                       with --host unix local, stdio, handle or telnet\n"
    "  --port N             telnet: the port on 127.0.0.1 (2323; 0 picks a free one)\n"
    "The caller's side (com1, stdio, pipes, handle):\n"
    "  --caller link=PATH   a line for your terminal program at PATH\n"
    "                       (picocom PATH, screen PATH, horavel-ptyline --open PATH)\n"
    "  --caller script=FILE keys from a script: expect TEXT, send TEXT, hangup, # ...\n"
    "  --caller-log FILE    a copy of every byte the program sends the caller\n"
    "  --deadline SECONDS   how long a script's expect waits (10)\n"
    "  --help               show this text\n";

namespace {

// The whole text must be the number: "12x" fails because the conversion stops before the end, and
// a number too big for an int fails by its error code. A minus sign is taken, a plus sign or a
// leading blank is not. On failure the value keeps what it had, so a default survives.
bool ParseNumber(std::string_view text, int low, int high, int& value) {
  int v = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  value = v;
  return true;
}

// For words that are kept as text rather than turned into numbers, so leading zeros stay and the
// length has no limit here. An empty word does not count as digits. The cast is needed because
// isdigit is undefined for a negative char.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool AllHexDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The task as the host writes it: two characters, a single one with a 0 in
// front; the UNIX build's in lower case, as its node folders are named.
std::string CheckTask(const std::optional<std::string>& given, HostOptions& o) {
  // Without --task the DOS host leaves the task empty, which means lastuser.bbs and no /T in the
  // tail. The UNIX build has no such case and falls back to 01.
  if (!given && o.host == HostKind::kDos) return {};
  std::string task = given.value_or("01");
  if (o.host == HostKind::kUnix) {
    if (!AllHexDigits(task) || task.size() > 2)
      return "--task takes one or two hex digits with --host unix, not " + task;
  } else if (!AllDigits(task) || task.size() > 2) {
    return "--task takes one or two digits, not " + task;
  }
  // The padding makes "7" into "07". With the UNIX build "A" becomes "0A" here and "0a" in the
  // step below, so the record's folder and the /T word agree on one spelling.
  if (task.size() == 1) task = {'0', task[0]};
  if (o.host == HostKind::kUnix)
    for (char& c : task) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  o.task = task;
  return {};
}

// The lines the UNIX build starts its doors on: a pty it relays, the
// caller's socket, or none.
std::string CheckHostLine(const HostOptions& o) {
  if (o.host == HostKind::kUnix && (o.line == LineMode::kCom1 || o.line == LineMode::kPipes))
    return std::string("--host unix starts its doors on local, stdio, handle or telnet, not --line ") +
           LineModeName(o.line);
  return {};
}

// Compares with the names LineModeName gives, so a mode is spelled in one place. A new mode has to
// be added to this list as well as to that switch, or --line will not accept it. An unknown word
// leaves the mode as it was.
bool ParseLine(std::string_view word, LineMode& mode) {
  for (LineMode m :
       {LineMode::kLocal, LineMode::kCom1, LineMode::kStdio, LineMode::kPipes, LineMode::kHandle, LineMode::kTelnet}) {
    if (word == LineModeName(m)) {
      mode = m;
      return true;
    }
  }
  return false;
}

// The options that need a caller's side, and the ones that cannot have one.
std::string CheckCallerSide(const HostOptions& o) {
  // True for com1, stdio, pipes and handle, where the host sits between the program and the
  // caller. These must have a caller; the other two must have neither a caller nor a caller log,
  // because no bytes pass through the host to be played or copied.
  bool playable = o.line != LineMode::kLocal && o.line != LineMode::kTelnet;
  if (playable && o.caller == CallerKind::kNone)
    return std::string("--line ") + LineModeName(o.line) +
           " needs a caller: --caller link=PATH (your terminal) or --caller script=FILE";
  if (!playable && o.caller != CallerKind::kNone)
    return o.line == LineMode::kLocal ? "--line local has no caller's line: --caller needs com1, stdio, pipes or handle"
                                      : "with --line telnet the caller is the telnet client: leave out --caller";
  if (!playable && !o.callerLog.empty())
    return std::string("--caller-log needs a line the host relays, not --line ") + LineModeName(o.line);
  return {};
}

}  // namespace

const char* LineModeName(LineMode mode) {
  switch (mode) {
    case LineMode::kLocal: return "local";
    case LineMode::kCom1: return "com1";
    case LineMode::kStdio: return "stdio";
    case LineMode::kPipes: return "pipes";
    case LineMode::kHandle: return "handle";
    case LineMode::kTelnet: return "telnet";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

std::string ParseHostOptions(const std::vector<std::string>& args, HostOptions& o) {
  // Kept as typed until the loop is over, since "0B" is right or wrong depending on a --host that
  // may still follow.
  std::optional<std::string> task;
  // Needed because a --privilege 5 that was asked for looks the same as the default 5, and only
  // the default may give way to the UNIX build's 1.
  bool privilegeGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // Taken over unread, so words after the -- may look like the host's own options, even
      // --help.
      o.extraTail.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    // Ends the parse at once with no error, before the check for a name, so --help works alone.
    // The caller must look at help before it uses anything else, for the options may be
    // incomplete.
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      return {};
    }
    // The options without a value have to be dealt with above the next step, which takes the
    // following word for the value whatever it looks like.
    if (arg == "--ansi" || arg == "--no-ansi") {
      o.ansi = arg == "--ansi";
      continue;
    }
    // Only a last word gets here without a value: "--deadline" is told it needs one, while a stray
    // "foo" is called unknown. An unknown option with a word after it falls through to the end of
    // the chain.
    if (i + 1 >= args.size()) return arg.starts_with("--") ? arg + " needs a value" : "unknown option " + arg;
    const std::string& value = args[++i];
    if (arg == "--name") {
      // The record holds code page 437, as the BBS writes it.
      auto name = Cp437FromTerminal(value);
      if (!name) return "--name " + value + " has a letter that code page 437 lacks";
      // Counted after the conversion, in the bytes the record will hold: a name with an accented
      // letter takes two bytes for it in UTF-8 but one here.
      if (name->empty() || name->size() > 36) return "--name must be 1 to 36 characters";
      o.name = *name;
    } else if (arg == "--minutes" || arg == "--privilege") {
      if (!ParseNumber(value, -32768, 32767, arg == "--minutes" ? o.minutes : o.privilege))
        return arg + " takes a whole number from -32768 to 32767, not " + value;
      privilegeGiven = privilegeGiven || arg == "--privilege";
    } else if (arg == "--task") {
      task = value;
    } else if (arg == "--host") {
      if (value == "dos") {
        o.host = HostKind::kDos;
      } else if (value == "unix") {
        o.host = HostKind::kUnix;
      } else {
        return "--host takes dos or unix, not " + value;
      }
    } else if (arg == "--speed") {
      if (!AllDigits(value)) return "--speed takes a number of bits per second, not " + value;
      o.speed = value;
    } else if (arg == "--dir") {
      o.dir = value;
    } else if (arg == "--program") {
      o.program = value;
    } else if (arg == "--line") {
      if (!ParseLine(value, o.line)) return "--line takes local, com1, stdio, pipes, handle or telnet, not " + value;
    } else if (arg == "--port") {
      if (!ParseNumber(value, 0, 65535, o.port)) return "--port takes 0 to 65535, not " + value;
    } else if (arg == "--caller") {
      // The sizes 5 and 7 are those of "link=" and "script=", so a prefix with nothing behind it
      // is refused.
      if (value.starts_with("link=") && value.size() > 5) {
        o.caller = CallerKind::kLink;
      } else if (value.starts_with("script=") && value.size() > 7) {
        o.caller = CallerKind::kScript;
      } else {
        return "--caller takes link=PATH or script=FILE, not " + value;
      }
      // Cut at the first equals sign, so the path may hold others. A second --caller replaces both
      // the kind and the path of the first.
      o.callerPath = value.substr(value.find('=') + 1);
    } else if (arg == "--caller-log") {
      o.callerLog = value;
    } else if (arg == "--deadline") {
      if (!ParseNumber(value, 1, 3600, o.deadlineSeconds)) return "--deadline takes 1 to 3600 seconds, not " + value;
    } else {
      return "unknown option " + arg;
    }
  }
  if (o.name.empty()) return "the caller needs a --name";
  // The order of the checks decides which mistake is named: --host unix with --line pipes and no
  // caller is told that the line is wrong, not that it needs a caller.
  if (std::string error = CheckTask(task, o); !error.empty()) return error;
  if (o.host == HostKind::kUnix && !privilegeGiven) o.privilege = 1;
  if (std::string error = CheckHostLine(o); !error.empty()) return error;
  return CheckCallerSide(o);
}

// For --task 7 --speed 2400 on a local line this gives /LOCAL, /T07, /B2400, and the words after
// -- come last.
std::vector<std::string> ProgramTail(const HostOptions& o) {
  std::vector<std::string> tail;
  switch (o.line) {
    case LineMode::kLocal: tail.push_back("/LOCAL"); break;
    case LineMode::kCom1: tail.push_back("/COM1"); break;
    case LineMode::kStdio:
    // Both give the program the same word; how they differ is the host's affair when it opens the
    // line.
    case LineMode::kPipes: tail.push_back("/STDIO"); break;
    case LineMode::kHandle:
    case LineMode::kTelnet:
      if (o.host == HostKind::kUnix) {
        // Two separate words here, /HANDLE and 3, where the DOS form below joins them as /HANDLE3.
        tail.insert(tail.end(), {"/HANDLE", std::to_string(kHandleDescriptor)});
      } else {
        tail.push_back("/HANDLE" + std::to_string(kHandleDescriptor));
      }
      break;
  }
  if (!o.task.empty()) tail.push_back("/T" + o.task);
  if (!o.speed.empty()) tail.push_back("/B" + o.speed);
  tail.insert(tail.end(), o.extraTail.begin(), o.extraTail.end());
  return tail;
}

}  // namespace horavel::host
