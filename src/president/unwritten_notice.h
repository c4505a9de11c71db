// What the President is told when a change he made could not be written.
#pragma once

#include "bank/bank_session.h"

namespace horavel {

// Nothing for kDone; otherwise one line saying why nothing was changed.
void ReportUnwritten(BankSession& session, LocatedWrite outcome);

}  // namespace horavel
