// The number a typed amount stands for, and the day's allowances.
#pragma once

#include <cstdint>
#include <string_view>

namespace horavel {

struct Visit;

// Leading blanks, an optional sign, digits, an optional point and fraction,
// an optional exponent; 0 when the text does not start with a number.
double AmountValue(std::string_view text);

// The most a patron may deposit now: the room under the account limit, what
// today's deposit limit leaves and the caller's minutes, whichever is least.
// Never so much that a field of either record would leave its range.
long long DepositAllowance(const Visit& visit);
// The most a patron may withdraw now: what today's limit leaves, at most the
// balance, and never so much that the caller's minutes would overflow.
long long WithdrawAllowance(const Visit& visit);

}  // namespace horavel
