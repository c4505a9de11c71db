// Minutes between the caller's online time and his account, both ways.
#pragma once

namespace horavel {

struct Visit;

void DepositTime(Visit& visit);
void WithdrawTime(Visit& visit);

// "Your balance remains unchanged at" and the balance; also used by the transfer.
void BalanceSentence(Visit& visit);

}  // namespace horavel
