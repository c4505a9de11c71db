// The patrons of the bank as a table: record number, name, both balances,
// the frozen mark and the date of the last visit.
#pragma once

#include <string>
#include <vector>

#include "data/patron_record.h"

namespace horavel::check {

// The lines of the table, heading first, columns aligned.
std::vector<std::string> PatronTable(const std::vector<PatronRecord>& records, bool utf8);

}  // namespace horavel::check
