// Turning the caller into a patron and back: the lookup by name, the new
// account, the login, and the one orderly way out of a visit.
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
// Goodbye texts, write-back of the caller record and of the patron's own
// record, log lines, the serial port closed. Returns the exit status.
int LeaveBank(Visit& visit);
// For the endings that write nothing back (the hidden "r", a lost carrier,
// the fifth failure): when a transfer's save has already put this visit's
// deposits and withdrawals into the patron file, the caller record goes back
// to the host with the minutes that go with them, so that the caller has
// those minutes either online or in his account, not both. Endings already
// past the trap (the fifth failure) write with `trapFailures` off.
void WriteBackOwnMoves(Visit& visit, bool trapFailures = true);

inline constexpr const char* kGoodbyeBanner = "Horavel v2.8 - minutes kept safe until your next call";
inline constexpr const char* kExitBanner = " - Horavel v2.8 time bank";

}  // namespace horavel
