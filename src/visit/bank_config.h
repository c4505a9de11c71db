// The settings of horavel.cfg. Loaded once at start-up, only read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/caller_record.h"
#include "serial/caller_charset.h"

namespace horavel {

struct Visit;

struct BankConfig {
  std::string log;
  std::string newuserfile;
  std::int16_t maxwithdrawlimit = 0;
  std::int16_t timeout = 0;
  std::int16_t accountlimit = 0;
  std::int16_t translimit = 0;
  std::string creditforchat;
  std::string timebank;
  std::string version;
  std::string lastuser;
  std::int16_t maxdepositlimit = 0;
  std::int16_t bars = 0;
  std::int16_t title = 0;
  std::int16_t prompts = 0;
  std::int16_t statement = 0;
  std::int16_t optionfirstletter = 0;
  std::int16_t option = 0;
  std::int16_t informativestatement = 0;
  std::int16_t highlightedwords = 0;

  bool transfersAllowed = false;  // any translimit line switches it on
  bool timebankOpen = false;      // a timebank line reading OPEN; nothing depends on it yet
  // Devices named by the com1 to com4 keys; index 0 is unused.
  std::array<std::string, 5> comDevice;
  // "no" (any case) leaves telnet commands in a /HANDLE socket unfiltered.
  std::string telnet;
  bool TelnetFilter() const;
  // The caller's character set, from the charset key: code page 437 unless
  // it names UTF-8. `charset` is the value as written; a value that names no
  // character set leaves CP437 and is told in the log.
  std::string charset;
  CallerCharset callerCharset = CallerCharset::kCp437;
  bool charsetUnknown = false;
  // The layout of the host's caller record, from the callerrecord key:
  // "packed" or "unix" (any case). Without it the record is read as packed
  // unless it is plainly the UNIX build's; a value that names neither keeps
  // that and is told in the log.
  std::string callerrecord;
  std::optional<CallerLayout> callerLayout;
  bool callerLayoutUnknown = false;
  // callerfile: the whole path of the last-user file, in place of the
  // lastuser directory and the file's own name; %t stands for the task
  // number of /T, in lower case (node/%t/lastus.bbs).
  std::string callerfile;
  // "telnet" (any case): /STDIO carries a telnet client's bytes relayed by
  // the host, so its CR NUL and CR LF are CR.
  std::string stdio;
  bool StdioTelnet() const;
};

// Reads the text of a configuration file by the matching rules of the
// reader: every line is tested against every key, by prefix.
BankConfig ParseConfiguration(std::string_view text);

// The key words the reader knows, in the order every line is tested.
std::vector<std::string_view> ConfigurationKeys();

// Reads horavel.cfg from the BBS directory into visit.config. A missing file
// is shown with the directory's name, and gives the status to end with;
// other failures go to the error trap.
std::optional<int> ReadConfiguration(Visit& visit);

inline constexpr const char* kConfigFileName = "horavel.cfg";
inline constexpr const char* kAcceptedVersion = "Horavel v2.8";

}  // namespace horavel
