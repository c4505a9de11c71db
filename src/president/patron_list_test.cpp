#include <gtest/gtest.h>

#include "president/patron_list.h"
#include "platform/program_end.h"
#include "testkit/president_visit.h"

namespace horavel {
namespace {

const std::string kPause = " \r\n                \xB2\xB2 Press ANY key to Continue \xB2\xB2";
const std::string kListTop = "PRESS SPACE BAR TO ABORT LISTING\r\n" + std::string(kPatronListHeading) + "\r\n";

std::string Row(const PatronRecord& r) { return PatronListRow(r) + "\r\n"; }

TEST(PatronList, RowsKeepTheirColumns) {
  PatronRecord frozen = Patron("Cy Young", 0, kFrozenMark);
  struct Case {
    PatronRecord record;
    const char* when;
    const char* balance;
  } cases[] = {
      {Patron("Ann Smith", 120), "03-05-2026", " 120   "},
      {Patron("Ann Smith", -5), "03-05-2026", "-5     "},
      {Patron("Ann Smith", 0, kUnfrozenMark), "UNFROZEN  ", " 0     "},
      {frozen, "FROZEN    ", " 0     "},
      {Patron("Mary Ann de la Cruz", 1234567), "03-05-2026", " 123456"},
      {Patron("Ann Smith", -2147483647 - 1), "03-05-2026", "-214748"},
  };
  for (const auto& c : cases) {
    std::string row = PatronListRow(c.record);
    ASSERT_EQ(row.size(), 58u);
    EXPECT_EQ(row.substr(0, 36), c.record.name);
    EXPECT_EQ(row.substr(36, 10), c.when);
    EXPECT_EQ(row.substr(46, 5), "     ");
    EXPECT_EQ(row.substr(51), c.balance);
  }
  // The heading's columns over the rows'.
  const std::string heading = kPatronListHeading;
  EXPECT_EQ(heading.find("Last Call"), 36u);
  EXPECT_EQ(heading.find("DeveVove Balance"), 50u);
}

TEST(PatronList, ReachesTheCallerByteForByte) {
  std::vector<PatronRecord> records = {Patron(kPresident, 100), Patron("Mary Ann de la Cruz", -5),
                                       Patron("Cy Young", 120, kFrozenMark)};
  PresidentVisit v(records);
  EXPECT_EQ(v.RunThen("pln", "xq"), kExitNormal);  // "x" for the closing pause, then the menu's "q"
  EXPECT_TRUE(v.Shows(" \r\n \r\nDo you wish to search for a keyword in the names? (y/N) \r\n" + kListTop +
                      Row(records[0]) + Row(records[1]) + Row(records[2]) + kPause + " \r\n \r\n" + kPresidentTitle))
      << v.Sent();
  EXPECT_TRUE(v.Shows("Mary Ann de la Cruz                 03-05-2026     -5     \r\n"));
  EXPECT_TRUE(v.Shows("Cy Young                            FROZEN          120   \r\n"));
  EXPECT_EQ(Fields(v.Records().at(2)), Fields(records[2])) << "nothing is written";
}

TEST(PatronList, AKeywordListsTheNamesThatHoldItInAnyCase) {
  std::vector<PatronRecord> records = {Patron("John Smith", 1), Patron(kPresident, 100), Patron("Ann Smithers", 2),
                                       Patron("Bob Jones", 3)};
  struct Case {
    std::string answer;
    std::vector<int> listed;
  } cases[] = {
      {"ySMI\r", {0, 2}},     {"ysmith\r", {0, 2}}, {"Yjones\r", {3}}, {"yzzz\r", {}},
      {"y\r", {0, 1, 2, 3}},  {"n", {0, 1, 2, 3}},  {"\r", {0, 1, 2, 3}}, {"x", {0, 1, 2, 3}},
      {"yth \r", {0}},  // a blank after the letters matches the end of a name only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    PresidentVisit v(records);
    EXPECT_EQ(v.RunThen("pl" + c.answer, "xq"), kExitNormal);
    std::string rows;
    for (int i : c.listed) rows += Row(records[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(v.Shows(kListTop + rows + kPause)) << v.Sent();
    if (c.answer[0] == 'y' || c.answer[0] == 'Y') {
      EXPECT_TRUE(v.Shows("(y/N) \r\nEnter KeyWord: " + c.answer.substr(1) + " \r\n" + kListTop));
    }
  }
}

// The first screen holds 17 rows, every further one 22.
TEST(PatronList, PausesAfterEveryScreenful) {
  struct Case {
    int rows;
    std::vector<int> pauseAfter;
  } cases[] = {{16, {}}, {17, {17}}, {18, {17}}, {39, {17, 39}}, {40, {17, 39}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows");
    std::vector<PatronRecord> records = {Patron(kPresident, 100)};
    for (int i = 2; i <= c.rows; ++i) records.push_back(Patron("Patron " + std::to_string(i), i));
    PresidentVisit v(records);
    // A key for each pause, each a second after the one before: the list
    // itself takes what the caller has typed.
    v.h.line.Send("pln");
    for (std::size_t i = 0; i <= c.pauseAfter.size(); ++i) v.h.line.Send("x", 1000 * static_cast<std::int64_t>(i + 1));
    v.h.line.Send("q", 10000);
    EXPECT_EQ(v.h.Run("/COM1"), kExitNormal);
    std::string expected = kListTop;
    for (int i = 1; i <= c.rows; ++i) {
      expected += Row(records[static_cast<std::size_t>(i - 1)]);
      if (std::find(c.pauseAfter.begin(), c.pauseAfter.end(), i) != c.pauseAfter.end()) expected += kPause + " \r\n";
    }
    EXPECT_TRUE(v.Shows(expected + kPause + " \r\n \r\n" + kPresidentTitle)) << v.Sent();
  }
}

// On a slow line each record waits 0.8 seconds, so a space bar pressed at
// 2.0 seconds stops the list after three rows (written at 0.8, 1.6 and 2.4
// seconds), one at 2.5 seconds after four; another key before it does not.
TEST(PatronList, TheSpaceBarFromEitherSideStopsIt) {
  struct Case {
    const char* name;
    bool local;
    std::int64_t spaceAtMs;
    bool otherKeyFirst;
    int rows;
  } cases[] = {{"the caller", false, 2000, false, 3},      {"the operator", true, 2000, false, 3},
               {"the caller later", false, 2500, false, 4}, {"after another key", true, 2000, true, 3},
               {"the caller, another key first", false, 2000, true, 3}};
  std::vector<PatronRecord> records = {Patron(kPresident, 100)};
  for (int i = 2; i <= 8; ++i) records.push_back(Patron("Patron " + std::to_string(i), i));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PresidentVisit v(records);
    v.h.line.Send("pln");
    if (c.otherKeyFirst) {
      if (c.local) v.h.keyboard.Type("x", 1000);
      else v.h.line.Send("x", 1000);
    }
    if (c.local) v.h.keyboard.Type(" ", c.spaceAtMs);
    else v.h.line.Send(" ", c.spaceAtMs);
    v.h.line.Send("xq", 10000);
    EXPECT_EQ(v.h.Run("/COM1 /B2400"), kExitNormal);
    std::string expected = kListTop;
    for (int i = 0; i < c.rows; ++i) expected += Row(records[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(v.Shows(expected + kPause + " \r\n \r\n" + kPresidentTitle)) << v.Sent();
  }

  // At full speed the list does not wait: a space bar sent with the answer
  // stops it before the first row.
  PresidentVisit fast(records);
  EXPECT_EQ(fast.RunThen("pln ", "xq"), kExitNormal);
  EXPECT_TRUE(fast.Shows(kListTop + kPause));
}

// The list's look at the keys is not a key wait: a key the caller types
// while a slow list runs does not count as his being there.
TEST(PatronList, KeysSeenWhileListingDoNotClearTheIdleCount) {
  std::vector<PatronRecord> records = {Patron(kPresident, 100)};
  for (int i = 2; i <= 100; ++i) records.push_back(Patron("Patron " + std::to_string(i), i));
  PresidentVisit v(records, {"timeout 1"});
  v.h.line.Send("ply");
  v.h.line.Send("boss\r", 0);
  v.h.line.Send("x", 30000);
  EXPECT_EQ(v.h.Run("/COM1 /B1200"), kExitNormal);
  EXPECT_TRUE(v.Shows("Call 911, Patron seems to be motionless!!!!"));
  EXPECT_NEAR(static_cast<double>(v.h.clock.MonotonicMs()) / 1000, 61, 1.5) << "60 seconds after the keyword";
  // The leaving began with another patron's record in hand: it wrote none.
  auto after = v.Records();
  ASSERT_EQ(after.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(Fields(after[i]), Fields(records[i])) << i;
  EXPECT_EQ(v.h.ReadCaller().MinutesLeft(), 60);
}

}  // namespace
}  // namespace horavel
