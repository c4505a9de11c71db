// Today's totals over every account: deposited, withdrawn, transferred,
// stored, and the number of patrons.
#pragma once

#include "bank/bank_session.h"

namespace horavel {

// Reads every record once and changes nothing. The sums are shown whole,
// however far past the 16 bits of a record's counters they go.
void TodaysStatistics(BankSession& session);

inline constexpr const char* kPresidentBanner = "Horavel v2.8 - time kept in trust for the callers of this BBS";

}  // namespace horavel
