// Setting a patron's DeveVove or DiroRavo balance.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bank/bank_session.h"

namespace horavel {

// The President may edit any account, his own too. The new values stay in
// the working copy until "q"; then they are written, with the rest of the
// record as it is on disk then, where the record stands now.
void EditAccount(BankSession& session);

// The balance a typed text sets: its leading number rounded to the nearest,
// a half to the even neighbour, and none (refused) outside 0 to 32767.
std::optional<std::int32_t> EditedBalance(std::string_view typed);

}  // namespace horavel
