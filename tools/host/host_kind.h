// What differs between the two BBSes the host plays: the caller's record
// each writes, what horavel.cfg needs to meet the UNIX build, and how each
// starts the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bbs_directory.h"
#include "data/caller_record.h"
#include "host_options.h"

namespace horavel::host {

// The UNIX build's flags word for an ordinary caller whose terminal takes
// ANSI colour; it sits just in front of the privilege level.
inline constexpr std::size_t kUnixFlagsOffset = 140;
inline constexpr std::uint16_t kUnixAnsiCallerFlags = 0x00DA;

// The record the host writes for the caller: the packed one of the DOS host
// (name padded with blanks), or the UNIX build's 468 bytes (name padded with
// NUL bytes, its flags word, its length byte). Every other byte is zero.
CallerRecord CallerRecordFor(const HostOptions& options);

// The lines horavel.cfg lacks, or has otherwise, for the program to find
// the UNIX build's record for `options.task` and to take its caller's line
// as that host gives it; an empty text when it has what it needs. The text
// says which lines to put in.
std::string UnixSettingsProblem(const BbsDirectory& bbs, const HostOptions& options);

// The lines UnixSettingsProblem asks for.
inline constexpr const char* kUnixCallerFileLine = "callerfile node/%t/lastus.bbs";
inline constexpr const char* kUnixStdioLine = "stdio telnet";

// The words the host executes: the program and its tail for the DOS host;
// for the UNIX build sh -c 'exec PROGRAM TAIL', as it runs a door's command
// line (the exec keeps the program's exit status for the host).
std::vector<std::string> ProgramCommand(const HostOptions& options, const std::string& program,
                                        const std::vector<std::string>& tail);

// `word` as sh reads it back as one word: as it is when nothing in it is
// special to sh, else in single quotes.
std::string ShellWord(std::string_view word);

}  // namespace horavel::host
