// Turning the caller into a patron: the lookup by name, the new account and
// the login. The way out is leave_bank.h's.
#pragma once

namespace horavel {

struct Visit;

enum class LookupOutcome {
  kReady,     // the patron's record is the working copy
  kNotAdded,  // no account could be opened; the visit goes back to the BBS
  kFilesFailed,  // the bank's files could not be used (or stayed locked); nothing written
};
enum class LoginOutcome { kOpen, kFrozen };

// Finds the caller's account or opens a new one.
LookupOutcome FindOrAddPatron(Visit& visit);
LookupOutcome AddNewPatron(Visit& visit);
// Logs the patron in: login lines, colours, the day's counters. A frozen
// account is turned away with its texts.
LoginOutcome Login(Visit& visit);
inline constexpr const char* kGoodbyeBanner = "Horavel v2.8 - minutes kept safe until your next call";
inline constexpr const char* kExitBanner = " - Horavel v2.8 time bank";

}  // namespace horavel
