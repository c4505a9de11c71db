// The bank's policies and the patron's own figures for today.
#pragma once

#include "bank/bank_session.h"

namespace horavel {

void ShowStatistics(BankSession& session);

inline constexpr const char* kStatisticsBanner = "Welcome to Horavel, the time bank of this BBS";

}  // namespace horavel
