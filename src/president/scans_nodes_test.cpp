// The walks over every record while another node adds records: the
// transfer's search, today's totals and the list.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bank/patron_search.h"
#include "president/patron_list.h"
#include "president/todays_statistics.h"
#include "testkit/open_visit.h"

namespace horavel {
namespace {

// The count in hand is 5 while horavel.usr holds 3 records (the count could
// not be checked: measuring the file failed), and another node adds the
// other two right after the walk's first read of the file. Each walk meets
// them, as reading the records one at a time met them.
TEST(Scans, MeetRecordsAnotherNodeAddsWhileTheyRead) {
  struct Case {
    const char* name;
    std::function<std::string(OpenVisit&)> run;
    std::vector<std::string> shown;
  } cases[] = {
      {"today's totals",
       [](OpenVisit& v) {
         v.h.line.Send("x", 1000);
         BankSession s = v.visit.Session();
         TodaysStatistics(s);
         return v.h.line.Sent();
       },
       {"Total Minutes Stored in Bank: 15\r\n", "Patrons using the bank: 5\r\n",
        "Total Minutes Deposited Today: 150\r\n"}},
      {"the list",
       [](OpenVisit& v) {
         v.h.line.Send("n");
         v.h.line.Send("x", 1000);
         BankSession s = v.visit.Session();
         ListPatrons(s, false);
         return v.h.line.Sent();
       },
       {PatronListRow(VisitHarness::Patron("Di", 4, "03-05-2026")) + "\r\n" +
        PatronListRow(VisitHarness::Patron("Eve", 5, "03-05-2026")) + "\r\n"}},
      {"the search",
       [](OpenVisit& v) {
         v.h.line.Send("y");
         SearchResult found = PatronSearch(v.t, v.visit.account, ScreenColours{}, "eve");
         return v.h.line.Sent() + (found.status == SearchStatus::kChosen ? "chosen " : "passed ") +
                std::to_string(found.recordNumber);
       },
       {"FOUND: Eve\r\n", "chosen 5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenVisit v(1, false);
    v.h.clock.SetLimitMs(3600 * 1000);
    std::vector<PatronRecord> records;
    int balance = 0;
    for (const char* name : {"Ann", "Bob", "Cy", "Di", "Eve"}) {
      records.push_back(VisitHarness::Patron(name, ++balance, "03-05-2026"));
      records.back().depositedToday = static_cast<std::int16_t>(10 * balance);
    }
    v.h.WritePatrons(records);
    PatronStore& patrons = v.visit.patrons;
    ASSERT_EQ(patrons.ReadCheckedPatronCount(), CountResult::kRead);
    const std::string whole = v.h.ReadFile(kPatronFileName);
    v.h.WriteFile(kPatronFileName, whole.substr(0, 3 * PatronRecord::kSize));
    v.h.files.Fail(FileOp::kLength, kPatronFileName, 72, 1);
    v.h.files.AfterRead(kPatronFileName, [&] { v.h.WriteFile(kPatronFileName, whole); });
    patrons.Open(true);
    const std::string sent = c.run(v);
    for (const std::string& text : c.shown) EXPECT_NE(sent.find(text), std::string::npos) << text << "\n" << sent;
  }
}

}  // namespace
}  // namespace horavel
