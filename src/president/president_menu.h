// The President's menu: the operator's functions on the patron file, reached
// from the main menu's P by a caller of privilege 8 or more.
#pragma once

#include "bank/bank_session.h"

namespace horavel {

enum class PresidentExit {
  kReturn,  // back to the main menu, with the own record read back
  kQuit,    // to the BBS through the leaving sequence, own record read back
};

// Saves the own record (merged, as every own-record save) before any
// function reads other records into the working copy, and reads it back on
// the way out. F5 is off from entry until "r". `slowLine`: the caller's line
// is 1200 or 2400 bit/s, and the patron list waits between records.
PresidentExit PresidentMenu(BankSession& session, bool slowLine);

}  // namespace horavel
