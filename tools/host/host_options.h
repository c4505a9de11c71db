// The host stand-in's command line: who the caller is, which line the
// program gets, and who sits at the caller's end of it.
#pragma once

#include <string>
#include <vector>

namespace horavel::host {

enum class LineMode { kLocal, kCom1, kStdio, kPipes, kHandle, kTelnet };
// The BBS the host plays: the DOS host (its packed record in the lastuser
// folder, the program started directly) or the UNIX build (its own record
// in node/NN/, every door started through sh -c, the caller a telnet client).
enum class HostKind { kDos, kUnix };
enum class CallerKind {
  kNone,    // local and telnet: nobody the host plays
  kLink,    // a second pty for a terminal program of the user's
  kScript,  // keys from a script file
};

// The descriptor at which the handle and telnet lines reach the program.
inline constexpr int kHandleDescriptor = 3;

struct HostOptions {
  HostKind host = HostKind::kDos;
  std::string name;
  int minutes = 60;
  int privilege = 5;  // the UNIX build's ordinary caller has 1
  bool ansi = true;
  // Two characters, or empty for lastuser.bbs; the UNIX build's two
  // lower-case hex digits, 01 unless given, as its node folders are named.
  std::string task;
  std::string speed;
  std::string dir = ".";
  std::string program;  // empty: the horavel built beside the host
  std::vector<std::string> extraTail;
  LineMode line = LineMode::kLocal;
  int port = 2323;  // telnet; 0 lets the system choose
  CallerKind caller = CallerKind::kNone;
  std::string callerPath;  // the link's path or the script's file
  std::string callerLog;
  int deadlineSeconds = 10;  // how long a script's expect waits
  bool help = false;
};

// Reads argv into `options`; an empty result when the line is usable, else
// the message that says what is wrong with it.
std::string ParseHostOptions(const std::vector<std::string>& args, HostOptions& options);

// The program's command tail: the line's own option first, then the task,
// the speed and the extra words. The UNIX build passes its descriptor as a
// word of its own (/HANDLE 3).
std::vector<std::string> ProgramTail(const HostOptions& options);

const char* LineModeName(LineMode mode);

extern const char kHostUsageText[];

}  // namespace horavel::host
