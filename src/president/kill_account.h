// Deleting a patron's account for good.
#pragma once

#include "bank/bank_session.h"

namespace horavel {

// The President names the patron through the search and cannot delete
// himself. The records behind the deleted one move down, his own among them,
// and the visit goes on with his record at its new place.
void KillAccount(BankSession& session);

}  // namespace horavel
