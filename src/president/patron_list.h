// The patrons one line each in record order, with the last visit (or the
// freeze) and the balance; optionally only the names holding a keyword.
#pragma once

#include <string>

#include "bank/bank_session.h"
#include "data/patron_record.h"

namespace horavel {

// Pauses after every screenful; the space bar from either keyboard stops it.
// With `slowLine` every record waits 0.8 seconds first. Changes nothing.
void ListPatrons(BankSession& session, bool slowLine);

// One row of the list, 58 characters: the name (36), the last visit or
// "FROZEN" (10), five blanks, the balance with its leading blank (7).
std::string PatronListRow(const PatronRecord& record);

inline constexpr const char* kPatronListHeading = "Patron's Name                       Last Call     DeveVove Balance";

}  // namespace horavel
