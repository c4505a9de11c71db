// Minutes from the patron's account to another patron's, chosen through the
// patron search.
#pragma once

#include "bank/bank_session.h"

namespace horavel {

void TransferTime(BankSession& session);

}  // namespace horavel
