// The kill on a machine that stops: the program killed at each file
// operation of a visit with a kill, in turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/program_end.h"
#include "testkit/president_visit.h"

namespace horavel {
namespace {

const std::vector<std::string> kNames = {"Ann Able", "Bob Baker", "Cy Cole",  "Dee Dunn", "Ed Ernst",
                                         "Flo Fox",  "Pat Boss",  "Gil Gray", "Hal Hart", "Ivy Ives"};

std::vector<PatronRecord> TenAccounts() {
  std::vector<PatronRecord> records;
  for (std::size_t i = 0; i < kNames.size(); ++i) records.push_back(Patron(kNames[i], 10 * static_cast<int>(i + 1)));
  return records;
}

std::map<std::string, int> Census(const std::vector<PatronRecord>& records) {
  std::map<std::string, int> names;
  for (const auto& r : records) ++names[r.TrimmedName()];
  return names;
}

// The President kills Cy Cole, goes back to the bank, deposits 5 and leaves;
// the run is stopped at its n-th file operation. Afterwards every other
// account is in horavel.usr exactly once, and the next visit, on what the
// stopped one left, runs and kills Ed Ernst.
TEST(KillDurability, AKillStoppedAtAnyFileOperationLosesNoKeptAccount) {
  bool markLeft = false, staleCount = false, copyLeft = false;
  for (int at = 1;; ++at) {
    SCOPED_TRACE("stopped at file operation " + std::to_string(at));
    PresidentVisit v(TenAccounts());
    v.h.files.CrashAt(at);
    int status = v.Run("pkcy\ryrd5\rq");
    const bool crashed = status == VisitHarness::kCrashed;
    if (!crashed) {
      EXPECT_EQ(status, kExitNormal);
    }

    auto records = v.Records();
    auto names = Census(records);
    for (const auto& name : kNames) EXPECT_EQ(names[name], name == "Cy Cole" ? names[name] : 1) << name;
    EXPECT_LE(names["Cy Cole"] + names["DELETEME"], 1);
    markLeft |= names["DELETEME"] == 1;
    staleCount |= v.h.ReadCount() != static_cast<int>(records.size());
    copyLeft |= v.h.Exists("horavel.$$$");
    int pat = 0;
    for (const auto& r : records)
      if (r.TrimmedName() == kPresident) pat = r.timeBalance;
    EXPECT_GE(pat + v.h.ReadCaller().MinutesLeft(), 70 + 60) << "the President is never poorer";

    // The next visit works with what it finds: the same files, a fresh run.
    PresidentVisit next({});
    std::filesystem::copy(v.h.dir, next.h.dir, std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
    EXPECT_EQ(next.Run("pked\ryq"), kExitNormal);
    auto after = next.Records();
    EXPECT_EQ(next.h.ReadCount(), static_cast<int>(after.size()));
    // What the stopped visit left, without Ed Ernst, and without the mark of
    // a stopped kill, which goes with the next.
    auto expected = names;
    expected.erase("Ed Ernst");
    expected.erase("DELETEME");
    std::erase_if(expected, [](const auto& entry) { return entry.second == 0; });
    EXPECT_EQ(Census(after), expected);
    if (!crashed) break;
  }
  // The stops fell inside the kill, too.
  EXPECT_TRUE(markLeft) << "between the mark and the rename";
  EXPECT_TRUE(staleCount) << "between the rename and the count";
  EXPECT_TRUE(copyLeft) << "with the copy half-written";
}

}  // namespace
}  // namespace horavel
