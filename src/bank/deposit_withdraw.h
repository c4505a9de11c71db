// Minutes between the caller's online time and his account, both ways.
#pragma once

#include "bank/bank_session.h"

namespace horavel {

void DepositTime(BankSession& session);
void WithdrawTime(BankSession& session);
// "Your balance remains unchanged at" and the balance; also used by the transfer.
void BalanceSentence(BankSession& session);

}  // namespace horavel
