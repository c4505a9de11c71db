// The day's allowances: pure rules over the limits, the patron's record and
// the caller's minutes.
#pragma once

#include <cstdint>

#include "bank/bank_session.h"
#include "data/patron_record.h"

namespace horavel {

// The most a patron may deposit now: the room under the account limit, what
// today's deposit limit leaves and the caller's minutes, whichever is least.
// Never so much that a field of either record would leave its range.
long long DepositAllowance(const BankLimits& limits, const PatronRecord& record, std::int16_t minutesLeft);
// The most a patron may withdraw now: what today's limit leaves, at most the
// balance, and never so much that the caller's minutes would overflow.
long long WithdrawAllowance(const BankLimits& limits, const PatronRecord& record, std::int16_t minutesLeft);
// The most a patron may transfer now: what today's transfer limit leaves, at
// most the balance.
long long TransferAllowance(const BankLimits& limits, const PatronRecord& record);

}  // namespace horavel
