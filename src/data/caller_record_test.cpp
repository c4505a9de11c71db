#include <gtest/gtest.h>

#include "data/caller_record.h"
#include "testkit/visit_harness.h"
#include "visit/visit_state.h"

namespace horavel {
namespace {

struct CallerFile : ::testing::Test {
  VisitHarness h;
  Visit visit{h.platform};
  Files& files = h.files;
};

TEST_F(CallerFile, FieldsSitAtTheirOffsetsLittleEndian) {
  CallerRecord r;
  r.SetCallerName("Ann Smith");
  r.SetMinutesLeft(-2);
  r.SetAnsiFlag(1);
  r.SetPrivilege(0x0108);
  EXPECT_EQ(r.CallerName(), "Ann Smith" + std::string(27, ' '));
  EXPECT_EQ(r.bytes[110], 0xFE);
  EXPECT_EQ(r.bytes[111], 0xFF);
  EXPECT_EQ(r.bytes[133], 1);
  EXPECT_EQ(r.bytes[140], 0x08);
  EXPECT_EQ(r.bytes[141], 0x01);
}

TEST_F(CallerFile, WriteBackKeepsEveryByteBeyondTheRecord) {
  std::string bytes(300, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  h.WriteFile("lastuser.bbs", bytes);
  ASSERT_TRUE(CallerFileExists(files, visit.trap, "lastuser.bbs"));
  ASSERT_EQ(ReadCallerRecord(files, "lastuser.bbs", visit.caller), 0);
  visit.caller.SetMinutesLeft(38);
  ASSERT_EQ(WriteCallerRecord(files, "lastuser.bbs", visit.caller), 0);
  std::string after = h.ReadFile("lastuser.bbs");
  ASSERT_EQ(after.size(), 300u);
  EXPECT_EQ(after.substr(236), bytes.substr(236));
  EXPECT_EQ(after.substr(0, 110), bytes.substr(0, 110));
  EXPECT_EQ(static_cast<unsigned char>(after[110]), 38);
  EXPECT_EQ(after.substr(112, 124), bytes.substr(112, 124));
}

TEST_F(CallerFile, ShortFileReadsZerosAndIsWrittenBackWhole) {
  h.WriteFile("lastuser.bbs", "Bob");
  ASSERT_EQ(ReadCallerRecord(files, "lastuser.bbs", visit.caller), 0);
  EXPECT_EQ(visit.caller.CallerName(), std::string("Bob") + std::string(33, '\0'));
  EXPECT_EQ(visit.caller.MinutesLeft(), 0);
  ASSERT_EQ(WriteCallerRecord(files, "lastuser.bbs", visit.caller), 0);
  EXPECT_EQ(h.ReadFile("lastuser.bbs").size(), 236u);
}

TEST_F(CallerFile, AFailedReadLeavesTheRecordUnchanged) {
  h.WriteCaller("Ann", 30, false);
  h.files.FailOpen("lastuser.bbs", 70);
  visit.caller.SetMinutesLeft(99);
  EXPECT_EQ(ReadCallerRecord(files, "lastuser.bbs", visit.caller), 70);
  EXPECT_EQ(visit.caller.MinutesLeft(), 99);
}

}  // namespace
}  // namespace horavel
