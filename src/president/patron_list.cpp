#include "president/patron_list.h"

#include <optional>

#include "data/name_match.h"
#include "data/patron_scan.h"
#include "terminal/colour_text.h"
#include "terminal/input.h"
#include "terminal/text.h"

namespace horavel {

namespace {

constexpr int kSlowLineWaitMs = 800;
// The line counter starts below the question and the heading; at this value
// the screen is full.
constexpr int kFirstLine = 6;
constexpr int kFullScreen = 23;

void EmptyLine(Terminal& t) { ColourText(t, "", kNoColour, kEndLine); }

// A key from either side without waiting: the local one first, and a
// caller's character taken with it is dropped. Unlike GetKey, the idle count
// is left alone.
std::optional<std::string> WaitingKey(Terminal& t) {
  t.events.Serve();
  std::optional<std::string> local = t.events.TakeLocalKey();
  std::string remote = t.CallerLine() ? t.serial.ReadChar() : std::string{};
  if (local) return local;
  if (!remote.empty()) return remote;
  return std::nullopt;
}

void WaitForSlowLine(Terminal& t) {
  const std::int64_t start = t.clock.MonotonicMs();
  PresentScreen(t, true);
  t.serial.SendWritten();
  for (std::int64_t left = kSlowLineWaitMs; left > 0; left = start + kSlowLineWaitMs - t.clock.MonotonicMs())
    t.clock.SleepMs(static_cast<int>(left));
}

}  // namespace

std::string PatronListRow(const PatronRecord& r) {
  std::string when = r.lastVisit == kFrozenMark ? PatronRecord::Padded("FROZEN", PatronRecord::kDateWidth)
                                                : PatronRecord::Padded(r.lastVisit, PatronRecord::kDateWidth);
  return PatronRecord::Padded(ShownName(r.name), PatronRecord::kNameWidth) + when + "     " +
         PatronRecord::Padded(WithLeadingBlank(r.timeBalance), 7);
}

void ListPatrons(BankSession& s, bool slowLine) {
  Terminal& t = s.terminal;
  const ScreenColours& c = s.colours;
  OwnAccount& account = s.account;
  PatronStore& patrons = account.Store();
  EmptyLine(t);
  EmptyLine(t);
  ColourText(t, "Do you wish to search for a keyword in the names? (y/N)", c.prompts, kStay);
  std::optional<NameMatch> keyword;
  if (LowerCased(GetKey(t)) == "y") {
    EmptyLine(t);
    ColourText(t, "Enter KeyWord: ", c.prompts, kStay);
    keyword.emplace(InputLine(t));
  }
  EmptyLine(t);
  ColourText(t, "PRESS SPACE BAR TO ABORT LISTING", c.highlightedwords, kEndLine);
  ColourText(t, kPatronListHeading, c.title, kEndLine);
  int line = kFirstLine;

  // The accounts as they are on disk now, those of other nodes included.
  patrons.Reopen();
  patrons.ReadCheckedPatronCount();
  const std::int16_t count = patrons.Count();
  std::string lastKey;
  {
    PatronScan scan(account, count);
    for (int number = 1; number <= count; ++number) {
      const std::uint64_t served = t.events.HandlersRun();
      if (auto key = WaitingKey(t)) lastKey = *key;
      if (lastKey == " ") break;
      if (slowLine) WaitForSlowLine(t);
      // After a wait, or an operator's key or the tick served meanwhile,
      // the records ahead are read again: other nodes may have changed them.
      if (slowLine || t.events.HandlersRun() != served) scan.Refresh();
      if (scan.Next() != RecordBlocks::Step::kRecord) continue;  // the trap has logged it
      // The whole field, trailing blanks included, as the search compares.
      if (keyword && !keyword->In(scan.Bytes())) continue;
      ColourText(t, PatronListRow(scan.Take()), c.statement, kEndLine);
      if (++line == kFullScreen) {
        PressAnyKey(t);
        scan.Refresh();
        line = 1;
      }
    }
  }
  PressAnyKey(t);
}

}  // namespace horavel
