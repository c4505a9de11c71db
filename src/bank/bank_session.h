// What the bank's services work on: the screens, the log, the patron file
// with its working copy, the caller's record, the day's limits and colours.
#pragma once

#include <cstdint>
#include <functional>

#include "data/activity_log.h"
#include "data/caller_record.h"
#include "data/patron_file.h"
#include "terminal/colour_text.h"
#include "terminal/terminal.h"

namespace horavel {

// The limits the President sets in horavel.cfg.
struct BankLimits {
  std::int16_t accountlimit = 0;  // 9999 stands for no limit
  std::int16_t maxdepositlimit = 0;
  std::int16_t maxwithdrawlimit = 0;
  std::int16_t translimit = 0;
  bool transfersAllowed = false;
};

inline constexpr std::int16_t kPresidentPrivilege = 8;

// How the main menu was left.
enum class MenuExit {
  kQuit,          // the patron quits to the BBS through the leaving sequence
  kHiddenReturn,  // the unlisted "r": the program ends, nothing written back
};

struct BankSession {
  Terminal& terminal;
  ActivityLog& log;
  PatronFile& patrons;
  CallerRecord& caller;
  const BankLimits& limits;
  const ScreenColours& colours;
  // The President's menu behind the main menu's P; true when he quit there.
  std::function<bool()> presidentMenu;
};

}  // namespace horavel
