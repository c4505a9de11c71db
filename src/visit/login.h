// Turning the caller into a patron and back: the lookup by name, the new
// account, the login, and the one orderly way out of a visit.
#pragma once

namespace horavel {

struct Visit;

// Finds the caller's account or opens a new one, then logs in. Does not
// return normally: the visit ends in LeaveBank or another ending.
void FindOrAddPatron(Visit& visit);
void AddNewPatron(Visit& visit);
void Login(Visit& visit);
// Goodbye texts, write-back of the caller record and of the patron's own
// record, log lines, end of the program. Never returns.
[[noreturn]] void LeaveBank(Visit& visit);

inline constexpr const char* kGoodbyeBanner = "Horavel v2.8 - minutes kept safe until your next call";
inline constexpr const char* kExitBanner = " - Horavel v2.8 time bank";

}  // namespace horavel
