// Freezing a patron out of the bank, or letting a frozen one in again; the
// state lives in the record's lastVisit.
#pragma once

#include "bank/bank_session.h"

namespace horavel {

// The President cannot freeze himself. The toggle is made on the record as
// it is on disk, found again by name, under the nodes' lock.
void FreezeAccount(BankSession& session);

}  // namespace horavel
