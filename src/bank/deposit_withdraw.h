// Minutes between the caller's online time and his account, both ways.
#pragma once

#include <string_view>

#include "bank/bank_session.h"

namespace horavel {

void DepositTime(BankSession& session);
void WithdrawTime(BankSession& session);
// "Your balance remains unchanged at" and the balance; also used by the transfer.
void BalanceSentence(BankSession& session);
// "... would exceed the limitations that our President" with `firstLine`'s
// wording, then "has set.  Check the 'S'tatistics ..."; also used by the
// transfer.
void LimitationsSentence(BankSession& session, std::string_view firstLine);

}  // namespace horavel
