// One run of horavel-check: the check, the list, the repair under the
// nodes' lock and the check after it. Gives the exit status.
#pragma once

#include <ostream>

#include "check_options.h"

namespace horavel::check {

// Reports go to `out`, failures that stop the run to `err`.
int RunCheck(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace horavel::check
