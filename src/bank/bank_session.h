// What the bank's services work on: the screens, the log, the patron's own
// account with the caller's minutes, the day's limits and colours.
#pragma once

#include <cstdint>
#include <functional>

#include "data/activity_log.h"
#include "data/caller_record.h"
#include "data/own_account.h"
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
  // The patron's account, the caller's minutes, and through Store() the
  // patron file.
  OwnAccount& account;
  const BankLimits& limits;
  const ScreenColours& colours;
  // The President's menu behind the main menu's P; true when he quit there.
  std::function<bool()> presidentMenu;
};

}  // namespace horavel
