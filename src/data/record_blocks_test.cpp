#include "data/record_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/patron_store.h"
#include "testkit/open_visit.h"

namespace horavel {
namespace {

// `records` whole records of distinct bytes, then `partial` bytes of one more.
std::string PatronBytes(long records, std::size_t partial, long from = 1) {
  std::string bytes;
  for (long n = from; n < from + records + (partial > 0 ? 1 : 0); ++n) {
    auto encoded = VisitHarness::Patron("Patron " + std::to_string(n), static_cast<int>(n), "03-05-2026").Encode();
    bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  }
  return bytes.substr(0, static_cast<std::size_t>(records) * PatronRecord::kSize + partial);
}

// Record n as reading it alone gives it: its bytes in `file`, zeros past the end.
std::string RecordIn(const std::string& file, long n) {
  std::string record = file.size() > static_cast<std::size_t>(n - 1) * PatronRecord::kSize
                           ? file.substr(static_cast<std::size_t>(n - 1) * PatronRecord::kSize, PatronRecord::kSize)
                           : std::string();
  record.resize(PatronRecord::kSize, '\0');
  return record;
}

struct Walked {
  std::vector<long> numbers, failed;
  std::vector<std::string> records;
};

Walked Walk(PatronStore& patrons, long first, long last, std::size_t block) {
  Walked w;
  RecordBlocks blocks(patrons, first, last, block);
  for (;;) {
    RecordBlocks::Step step = blocks.Next();
    if (step == RecordBlocks::Step::kEnd) break;
    if (step == RecordBlocks::Step::kFailed) {
      w.failed.push_back(blocks.Number());
      continue;
    }
    w.numbers.push_back(blocks.Number());
    w.records.emplace_back(reinterpret_cast<const char*>(blocks.Record().data()), PatronRecord::kSize);
  }
  return w;
}

// Whatever the blocks and the reads, each record comes out as a read of it
// alone gives it.
TEST(RecordBlocks, HandOutEachRecordAsReadingItAloneGives) {
  struct Case {
    const char* name;
    std::size_t block;
    long records;
    std::size_t partial;  // bytes of a record cut short at the end
    long first, last;
    std::size_t readLimit;  // most bytes a read gets (0: all)
  } cases[] = {
      {"whole blocks", 4, 8, 0, 1, 8, 0},
      {"a short last block", 4, 10, 0, 1, 10, 0},
      {"a record across two reads", 4, 10, 0, 1, 10, 100},
      {"reads of less than a record", 4, 6, 0, 1, 6, 50},
      {"a short last record", 4, 5, 30, 1, 6, 0},
      {"a short last record across two reads", 4, 5, 30, 1, 6, 300},
      {"past the end of the file", 4, 5, 30, 1, 12, 0},
      {"from the middle", 3, 10, 0, 4, 9, 0},
      {"a record a block", 1, 5, 0, 1, 5, 0},
      {"an empty file", 4, 0, 0, 1, 3, 0},
      {"nothing wanted", 4, 5, 0, 3, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenVisit v(0);
    const std::string file = PatronBytes(c.records, c.partial);
    v.h.WriteFile(kPatronFileName, file);
    v.visit.patrons.Open(false);
    v.h.files.LimitReads(kPatronFileName, c.readLimit);
    Walked w = Walk(v.visit.patrons, c.first, c.last, c.block);
    std::vector<long> numbers;
    std::vector<std::string> records;
    for (long n = c.first; n <= c.last; ++n) {
      numbers.push_back(n);
      records.push_back(RecordIn(file, n));
    }
    EXPECT_EQ(w.numbers, numbers);
    EXPECT_EQ(w.records, records);
    EXPECT_TRUE(w.failed.empty());
    EXPECT_TRUE(v.h.LogTexts().empty());
  }
}

// The count in hand reaches past the end of the file, and another node adds
// the missing records once the walk has read its first block: they are met,
// as reading each record when the walk reached it met them.
TEST(RecordBlocks, MeetRecordsAnotherNodeAddsWhileTheyRead) {
  OpenVisit v(0);
  v.h.WriteFile(kPatronFileName, PatronBytes(3, 0));
  v.visit.patrons.Open(false);
  const std::string added = PatronBytes(2, 0, 4);
  v.h.files.AfterRead(kPatronFileName, [&] { v.h.WriteFile(kPatronFileName, PatronBytes(3, 0) + added); });
  Walked w = Walk(v.visit.patrons, 1, 6, 4);
  const std::string file = PatronBytes(5, 0);
  EXPECT_EQ(w.numbers, (std::vector<long>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(w.records.size(), 6u);
  for (long n = 1; n <= 6; ++n) EXPECT_EQ(w.records[static_cast<std::size_t>(n - 1)], RecordIn(file, n)) << n;
}

// A read that fails costs the record it was for and one failure; the walk
// goes on with the next record, as reading each record on its own did.
TEST(RecordBlocks, AFailedReadCostsOneRecordAndOneFailure) {
  OpenVisit v(0);
  v.h.WriteFile(kPatronFileName, PatronBytes(10, 0));
  v.visit.patrons.Open(false);
  v.h.files.Fail(FileOp::kRead, kPatronFileName, 57, 1, 1);
  Walked w = Walk(v.visit.patrons, 1, 10, 4);
  EXPECT_EQ(w.numbers, (std::vector<long>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
  EXPECT_EQ(w.failed, (std::vector<long>{5}));
  EXPECT_EQ(v.h.LogTexts(), (std::vector<std::string>{"Error # 57 - Check docs for details."}));

  // With the patron file closed every record is a failure of its own.
  v.visit.patrons.Close();
  w = Walk(v.visit.patrons, 1, 2, 4);
  EXPECT_EQ(w.failed, (std::vector<long>{1, 2}));
  EXPECT_EQ(v.h.LogTexts().size(), 3u);
}

}  // namespace
}  // namespace horavel
