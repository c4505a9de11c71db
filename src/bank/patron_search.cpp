#include "bank/patron_search.h"

#include <string>

#include "data/name_match.h"
#include "data/patron_scan.h"
#include "terminal/input.h"
#include "terminal/text.h"

namespace horavel {

namespace {

void NoMatch(Terminal& t) {
  BlankLine(t);
  ColourText(t, "No Match Found/Nothing Changed.", kBrightRed, kEndLine);
  BlankLine(t);
}

}  // namespace

SearchResult PatronSearch(Terminal& t, OwnAccount& account, const ScreenColours& c, std::string_view text) {
  PatronStore& patrons = account.Store();
  // The file and the count as they are on disk, so that patrons who joined
  // on other nodes since the login are found too, and a kill there does not
  // leave this node reading the file it replaced; the count in memory when
  // the disk cannot tell.
  patrons.Reopen();
  patrons.ReadCheckedPatronCount();
  const std::int16_t count = patrons.Count();
  const NameMatch wanted(text);
  PatronScan scan(account, count);
  for (RecordBlocks::Step step; (step = scan.Fill()) != RecordBlocks::Step::kEnd;) {
    if (step == RecordBlocks::Step::kFailed) continue;  // the trap has logged it
    // The whole field, trailing blanks included.
    const std::span<const std::uint8_t> run = scan.Ahead();
    const long records = static_cast<long>(run.size() / PatronRecord::kSize);
    long passed = 0;
    while (passed < records && !wanted.In(run.subspan(static_cast<std::size_t>(passed) * PatronRecord::kSize)))
      ++passed;
    if (passed == records) {
      scan.Pass(records);
      continue;
    }
    scan.Pass(passed + 1);
    const PatronRecord& candidate = scan.Take();
    const std::int16_t r = scan.Number();
    BlankLine(t);
    ColourText(t, "FOUND: ", c.informativestatement, kStay);
    ColourText(t, ShownName(candidate.TrimmedName()), c.highlightedwords, kEndLine);
    ColourText(t, "Is this the Patron you were looking for? (y/N/q)", c.prompts, kStay);
    const std::string key = LowerCased(GetKey(t));
    if (key == "y") {
      BlankLine(t);
      BlankLine(t);
      return {r, SearchStatus::kChosen};
    }
    if (key == "q") {
      NoMatch(t);
      return {r, SearchStatus::kQuit};
    }
    // Other nodes may have changed the records ahead while the key was awaited.
    scan.Refresh();
  }
  NoMatch(t);
  // 16 bits like every record number: past a full bank of 32,767 it wraps.
  return {static_cast<std::int16_t>(count + 1), SearchStatus::kPassedOver};
}

}  // namespace horavel
