#include "data/patron_scan.h"

namespace horavel {

PatronScan::PatronScan(OwnAccount& account, std::int16_t count, std::size_t blockRecords)
    : account_(account), blocks_(account.Store(), 1, count, blockRecords) {}

}  // namespace horavel
