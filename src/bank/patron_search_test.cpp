/*
 * Calls PatronSearch directly on a patron file written for the test, and checks the result, the
 * text sent and the record left in the working copy. The keys go onto the line before the call,
 * because the search stops at each candidate to wait for one. Search() does this for the
 * uncoloured cases and picks the offered names out of the output, while the colour test builds its
 * own visit to compare exact bytes.
 */
#include "bank/patron_search.h"

#include <gtest/gtest.h>

#include "testkit/open_visit.h"

namespace horavel {
namespace {

// The whole closing block without colours. A blank line reaches the caller as a space and a line
// end, hence " \r\n" on both sides.
const char* kNoMatch = " \r\nNo Match Found/Nothing Changed.\r\n \r\n";

struct Searched {
  SearchResult result;
  std::string sent;
  std::vector<std::string> offered;  // the names after each "FOUND: ", in order
};

// With no records no patron file is written at all, which is how the empty bank is set up. The
// visit has colours off, so a name follows "FOUND: " directly and runs up to the next line end;
// with colours on, an escape sequence would stand between them and be taken into the name.
Searched Search(const std::vector<PatronRecord>& records, const std::string& text, const std::string& keys) {
  OpenVisit v(1, false);
  if (!records.empty()) v.h.WritePatrons(records);
  v.visit.patrons.Open(true);
  v.h.line.Send(keys);
  v.h.clock.SetLimitMs(3600 * 1000);
  Searched s;
  s.result = PatronSearch(v.t, v.visit.account, ScreenColours{}, text);
  s.sent = v.h.line.Sent();
  const std::string found = "FOUND: ";
  for (auto at = s.sent.find(found); at != std::string::npos; at = s.sent.find(found, at + 1)) {
    auto start = at + found.size();
    s.offered.push_back(s.sent.substr(start, s.sent.find("\r\n", start) - start));
  }
  return s;
}

// "ann" is in records 1 and 3 (Joanne) and "o" in records 2 and 3, so a search can be made to skip
// a record at either end. The frozen mark on record 3 does not keep it from being offered.
std::vector<PatronRecord> Patrons() {
  return {VisitHarness::Patron("Ann Smith", 10, "03-05-2026"), VisitHarness::Patron("Bob Jones", 20, "03-05-2026"),
          VisitHarness::Patron("Joanne Ray", 30, kFrozenMark)};
}

// Any key but "y" and "q" declines: "ann" with "x" and Enter passes records 1 and 3 and gives the
// count plus one, 4. The name field is 36 characters with its blanks, so "Ray" and five blanks
// match, while the two texts of 37 characters cannot match and need no key.
TEST(PatronSearch, OffersTheCandidatesInRecordOrderAndStopsAtTheAnswer) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string text, keys;
    Names offered;
    std::int16_t record;
    SearchStatus status;
  } cases[] = {
      {"SMITH", "y", {"Ann Smith"}, 1, SearchStatus::kChosen},                    // capitals find mixed case
      {"ann", "xY", {"Ann Smith", "Joanne Ray"}, 3, SearchStatus::kChosen},        // another key moves on
      {"ann", "x\r", {"Ann Smith", "Joanne Ray"}, 4, SearchStatus::kPassedOver},  // and at the last ends
      {"", "nnn", {"Ann Smith", "Bob Jones", "Joanne Ray"}, 4, SearchStatus::kPassedOver},
      {"", "q", {"Ann Smith"}, 1, SearchStatus::kQuit},
      {"", "nQ", {"Ann Smith", "Bob Jones"}, 2, SearchStatus::kQuit},
      {"jones ", "y", {"Bob Jones"}, 2, SearchStatus::kChosen},  // the field's blanks count
      {"Ray     ", "y", {"Joanne Ray"}, 3, SearchStatus::kChosen},
      {"ray" + std::string(34, ' '), "", {}, 4, SearchStatus::kPassedOver},  // past the 36 characters
      {std::string(37, ' '), "", {}, 4, SearchStatus::kPassedOver},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "' with keys '" + c.keys + "'");
    Searched s = Search(Patrons(), c.text, c.keys);
    EXPECT_EQ(s.offered, c.offered);
    EXPECT_EQ(s.result.recordNumber, c.record);
    EXPECT_EQ(s.result.status, c.status);
    bool chosen = c.status == SearchStatus::kChosen;
    // The prompt leaves the cursor on its line, so the first " \r\n" after a "y" ends that line
    // and the second is the blank one. Quitting and passing over every record end in the same
    // block; the status tells them apart.
    EXPECT_TRUE(s.sent.ends_with(chosen ? "(y/N/q) \r\n \r\n" : kNoMatch)) << s.sent;
  }
}

TEST(PatronSearch, WritesEachCandidateInItsColours) {
  OpenVisit v(1, true);
  v.h.WritePatrons(Patrons());
  v.visit.patrons.Open(true);
  v.h.line.Send("ny");
  v.h.clock.SetLimitMs(3600 * 1000);
  ScreenColours colours{};
  colours.informativestatement = {33, 0};
  colours.highlightedwords = {37, 1};
  colours.prompts = {36, 1};
  // The capital is lowered before matching. "n" declines Bob Jones, "y" takes Joanne Ray, and Ann
  // Smith, who has no "o", is never offered.
  SearchResult r = PatronSearch(v.t, v.visit.account, colours, "O");
  EXPECT_EQ(r.recordNumber, 3);
  const std::string info = "\x1b[0;33m", high = "\x1b[1;37m", prompt = "\x1b[1;36m";
  auto offer = [&](const std::string& name) {
    return " \r\n" + info + "FOUND: " + high + name + "\r\n" + prompt + "Is this the Patron you were looking for? (y/N/q)";
  };
  EXPECT_EQ(v.h.line.Sent(), offer("Bob Jones") + offer("Joanne Ray") + " \r\n \r\n");
  EXPECT_EQ(v.visit.account.Current().TrimmedName(), "Joanne Ray") << "the working copy holds the last record read";
  // The search does not put the patron's own record back; that is left to its caller.
  EXPECT_FALSE(v.visit.account.OwnRecordLoaded());

  v.h.line.ClearSent();
  v.h.line.Send("q");
  PatronSearch(v.t, v.visit.account, colours, "bob");
  // This red is fixed in the search and does not come from the colours set above.
  EXPECT_TRUE(v.h.line.Sent().ends_with(" \r\n\x1b[1;31mNo Match Found/Nothing Changed.\r\n \r\n"));
}

// The loop runs from 1 to a count of 0, so it asks for no key, and 0 + 1 gives record 1.
TEST(PatronSearch, NoRecordsAtAllGiveRecordOneAndTheNoMatchBlock) {
  Searched s = Search({}, "", "");
  EXPECT_EQ(s.result.recordNumber, 1);
  EXPECT_EQ(s.result.status, SearchStatus::kPassedOver);
  EXPECT_EQ(s.sent, kNoMatch);
}

}  // namespace
}  // namespace horavel
