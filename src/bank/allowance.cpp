/*
 * Works out how many minutes may move now, first as the least of what the rules leave, then capped
 * by the room in the record fields. The sums run in long long, so subtracting 16 and 32 bit fields
 * can't overflow. A result may be zero or negative, and the caller must then refuse every positive
 * amount.
 */
#include "bank/allowance.h"

#include <algorithm>
#include <limits>

namespace horavel {

namespace {
constexpr long long kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr long long kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr long long kInt32Min = std::numeric_limits<std::int32_t>::min();
}  // namespace

long long DepositAllowance(const BankLimits& limits, const PatronRecord& r, std::int16_t minutesLeft) {
  // Negative once the balance is over the limit: 9999 less a balance of 10000 gives -1.
  long long a = static_cast<long long>(limits.accountlimit) - r.timeBalance;
  long long d = static_cast<long long>(limits.maxdepositlimit) - r.depositedToday;
  long long c = a < d ? a : d;
  long long m = minutesLeft;
  long long allowance = m < c ? m : c;
  // Room left in the fields the deposit raises.
  return std::min({allowance, kInt32Max - r.timeBalance, kInt16Max - r.depositedToday});
}

long long WithdrawAllowance(const BankLimits& limits, const PatronRecord& r, std::int16_t minutesLeft) {
  // With a limit of 60, 50 withdrawn today and a balance of 25, this leaves 10, and 10 is the
  // allowance.
  long long w = static_cast<long long>(limits.maxwithdrawlimit) - r.withdrawnToday;
  long long allowance = w < r.timeBalance ? w : r.timeBalance;
  // Room left in the fields the withdrawal moves.
  return std::min({allowance, kInt16Max - minutesLeft, kInt16Max - r.withdrawnToday,
                   static_cast<long long>(r.timeBalance) - kInt32Min});
}

long long TransferAllowance(const BankLimits& limits, const PatronRecord& r) {
  long long t = static_cast<long long>(limits.translimit) - r.transferredToday;
  long long allowance = t > r.timeBalance ? r.timeBalance : t;
  // Room left in the sender's transfer counter.
  return std::min(allowance, kInt16Max - r.transferredToday);
}

}  // namespace horavel
