// Finding one patron by a part of his name: every record whose name holds
// the text is offered in turn until the user confirms one or quits.
#pragma once

#include <cstdint>
#include <string_view>

#include "data/own_account.h"
#include "terminal/colour_text.h"
#include "terminal/terminal.h"

namespace horavel {

// How a search ended.
enum class SearchStatus {
  kChosen,      // "y" at a candidate
  kQuit,        // "q" at a candidate
  kPassedOver,  // no "y" or "q" up to the last record: no candidate, or each one declined
};

struct SearchResult {
  // The chosen record, the candidate at which "q" was pressed, or the
  // count + 1 when every record was passed over.
  std::int16_t recordNumber = 1;
  SearchStatus status = SearchStatus::kPassedOver;
};

// Walks records 1 to the count (read once at the start) through the working
// copy, which afterwards holds the last record read: the caller saves the
// own record first and reads it back afterwards. Waits for keys, so it is
// never called under the nodes' lock. `text` is taken as typed; it matches
// anywhere in the whole 36-character name, A to Z in either case.
SearchResult PatronSearch(Terminal& terminal, OwnAccount& account, const ScreenColours& colours,
                          std::string_view text);

}  // namespace horavel
