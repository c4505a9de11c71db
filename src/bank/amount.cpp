/*
 * Reads a typed amount as a double and works out the deposit and withdrawal allowances straight
 * from a visit's config, current patron and caller. Both allowances read the visit afresh on each
 * call and keep nothing.
 */
#include "bank/amount.h"

#include <algorithm>
#include <limits>

#include "visit/number_text.h"
#include "visit/visit_state.h"

namespace horavel {

namespace {
constexpr long long kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr long long kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr long long kInt32Min = std::numeric_limits<std::int32_t>::min();
}  // namespace

double AmountValue(std::string_view text) { return LeadingNumber(text, false); }

// With 30 minutes left, a balance of 9990 and an account limit of 9999, the account room of 9
// decides, provided today's limit leaves more.
long long DepositAllowance(const Visit& visit) {
  const PatronRecord& r = visit.patrons.current;
  long long a = static_cast<long long>(visit.config.accountlimit) - r.timeBalance;
  long long d = static_cast<long long>(visit.config.maxdepositlimit) - r.depositedToday;
  long long c = a < d ? a : d;
  long long m = visit.caller.MinutesLeft();
  long long allowance = m < c ? m : c;
  // Room left in the fields the deposit raises.
  return std::min({allowance, kInt32Max - r.timeBalance, kInt16Max - r.depositedToday});
}

long long WithdrawAllowance(const Visit& visit) {
  const PatronRecord& r = visit.patrons.current;
  // Below zero when more than the limit has already gone out today, which makes the whole
  // allowance negative.
  long long w = static_cast<long long>(visit.config.maxwithdrawlimit) - r.withdrawnToday;
  long long allowance = w < r.timeBalance ? w : r.timeBalance;
  // Room left in the fields the withdrawal moves.
  return std::min({allowance, kInt16Max - visit.caller.MinutesLeft(), kInt16Max - r.withdrawnToday,
                   static_cast<long long>(r.timeBalance) - kInt32Min});
}

}  // namespace horavel
