/*
 * Drives the caller record code against real files in a harness directory: bytes are put on disk,
 * read through `ReadCallerFile`, `ReadCallerRecord` or `FindCallerFile`, changed through the
 * setters, written back and compared byte for byte. Both layouts are exercised, along with the
 * rule by which a file's length and its byte 163 choose between them. Failures are injected
 * through the harness's file layer, which also counts openings, so the tests pin how often the
 * file is opened as well as what is found.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "data/caller_record.h"
#include "testkit/visit_harness.h"
#include "visit/visit_state.h"

namespace horavel {
namespace {

struct CallerRecordFile : ::testing::Test {
  // Must stay first: `visit` is built from its platform and `files` is a reference into it, and
  // members are initialised in the order they are declared.
  VisitHarness h;
  Visit visit{h.platform};
  Files& files = h.files;
  CallerRecord record;
};

TEST_F(CallerRecordFile, FieldsSitAtTheirOffsetsLittleEndian) {
  CallerRecord r;
  r.SetCallerName("Ann Smith");
  // As 16 bits, -2 is 0xFFFE, so 0xFE lands at 110 and 0xFF at 111. The privilege 0x0108 likewise
  // puts 0x08 at 140 and 0x01 at 141.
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

TEST_F(CallerRecordFile, WriteBackKeepsEveryByteBeyondTheRecord) {
  std::string bytes(300, '\0');
  // Neighbouring bytes differ under this pattern, so a write that strays or shifts by one shows up
  // in the comparisons below.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  h.WriteFile("lastuser.bbs", bytes);
  ASSERT_TRUE(CallerFileExists(files, visit.trap, "lastuser.bbs"));
  ASSERT_EQ(ReadCallerRecord(files, "lastuser.bbs", record), 0);
  record.SetMinutesLeft(38);
  ASSERT_EQ(WriteCallerRecord(files, "lastuser.bbs", record), 0);
  std::string after = h.ReadFile("lastuser.bbs");
  ASSERT_EQ(after.size(), 300u);
  EXPECT_EQ(after.substr(236), bytes.substr(236));
  EXPECT_EQ(after.substr(0, 110), bytes.substr(0, 110));
  EXPECT_EQ(static_cast<unsigned char>(after[110]), 38);
  // From behind the two minutes bytes to the record's end: 112 + 124 = 236.
  EXPECT_EQ(after.substr(112, 124), bytes.substr(112, 124));
}

TEST_F(CallerRecordFile, ShortFileReadsZerosAndIsWrittenBackWhole) {
  h.WriteFile("lastuser.bbs", "Bob");
  ASSERT_EQ(ReadCallerRecord(files, "lastuser.bbs", record), 0);
  // The zeros after the name are its padding.
  EXPECT_EQ(record.CallerName(), std::string("Bob") + std::string(33, ' '));
  EXPECT_EQ(record.MinutesLeft(), 0);
  // The length of 3 is not above 236, so the write is not cut to the file's length and the file
  // grows to a full packed record.
  ASSERT_EQ(WriteCallerRecord(files, "lastuser.bbs", record), 0);
  EXPECT_EQ(h.ReadFile("lastuser.bbs").size(), 236u);
}

TEST_F(CallerRecordFile, AFailedReadLeavesTheRecordUnchanged) {
  h.WriteCaller("Ann", 30, false);
  h.files.FailOpen("lastuser.bbs", 70);
  record.SetMinutesLeft(99);
  // The failed opening returns before anything is assigned to `record`, so the 99 set above must
  // survive.
  EXPECT_EQ(ReadCallerRecord(files, "lastuser.bbs", record), 70);
  EXPECT_EQ(record.MinutesLeft(), 99);
}

// Start-up's one opening of the host's file, and the findings and failures
// of the two steps it stands for.
TEST(CallerFileAtStartUp, IsFoundAndReadInOneOpening) {
  struct Case {
    const char* what;
    const char* bytes;  // nullptr: no file
    std::function<void(FaultyFiles&)> arrange;
    CallerFileFound found;
    // Refused openings count too: a missing file still costs one.
    int openings;
    std::vector<std::string> logged;
  } cases[] = {
      {"a record", "Ann Smith", [](FaultyFiles&) {}, CallerFileFound::kRead, 1, {}},
      {"no file", nullptr, [](FaultyFiles&) {}, CallerFileFound::kMissing, 1, {}},
      {"an empty file", "", [](FaultyFiles&) {}, CallerFileFound::kMissing, 1, {}},
      {"a file that cannot be opened", "Ann Smith", [](FaultyFiles& f) { f.FailOpen("lastuser.bbs", 57, 1); },
       CallerFileFound::kMissing, 1, {"Error # 57 - Check docs for details."}},
      // Readable, not writable: the existence test opens it, the reading cannot.
      {"a file that refuses writing", "Ann Smith",
       [](FaultyFiles& f) {
         // The first opening is refused with 70, which sends `FindCallerFile` down its two-step
         // path; the existence test's opening then succeeds and the reading's is refused again.
         // That makes three openings but one log line, since the first refusal never goes to the
         // trap.
         f.FailOpen("lastuser.bbs", 70, 1);
         f.Fail(FileOp::kOpen, "lastuser.bbs", 70, 1, 1);
       },
       CallerFileFound::kUnreadable, 3, {"Error # 70 - Check docs for details."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VisitHarness h;
    Visit visit{h.platform};
    visit.log.SetPath("horavel.log");
    // A null pointer leaves the file out, while an empty string creates one of length 0; both must
    // come back as missing.
    if (c.bytes) h.WriteFile("lastuser.bbs", c.bytes);
    c.arrange(h.files);
    CallerFile file;
    EXPECT_EQ(FindCallerFile(h.files, visit.trap, "lastuser.bbs", file), c.found);
    EXPECT_EQ(h.files.OpensOf("lastuser.bbs"), c.openings);
    EXPECT_EQ(h.LogTexts(), c.logged);
    EXPECT_EQ(h.Exists("lastuser.bbs"), c.bytes != nullptr) << "never made by looking";
    if (c.found == CallerFileFound::kRead) {
      EXPECT_EQ(file.As(CallerLayout::kPacked).CallerName().substr(0, 9), "Ann Smith");
    }
  }
}

// The file kept from start-up takes the writes back while its name stands
// for it; a file put in its place gets the next one.
TEST_F(CallerRecordFile, AKeptFileIsWrittenWhileItsNameStandsForIt) {
  h.WriteCaller("Ann", 30, false);
  CallerFile read;
  OpenFile kept;
  ASSERT_EQ(FindCallerFile(files, visit.trap, "lastuser.bbs", read, &kept), CallerFileFound::kRead);
  record = read.As(CallerLayout::kPacked);
  record.SetMinutesLeft(20);
  ASSERT_EQ(WriteCallerRecord(files, "lastuser.bbs", record, &kept), 0);
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 20);
  // Only the finding opened the file. The write went through `kept`, and the harness's own reading
  // is not counted.
  EXPECT_EQ(h.files.OpensOf("lastuser.bbs"), 1);
  h.WriteCaller("Ann", 30, false, 5, "lastuser.new");
  // The rename puts another file under the name while `kept` still has the old one open. Written
  // there, the 10 would be lost and the name would still give 30; so the write must open the name
  // anew, the second opening.
  std::filesystem::rename(h.dir / "lastuser.new", h.dir / "lastuser.bbs");
  record.SetMinutesLeft(10);
  ASSERT_EQ(WriteCallerRecord(files, "lastuser.bbs", record, &kept), 0);
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 10);
  EXPECT_EQ(h.files.OpensOf("lastuser.bbs"), 2);
}

// Records the host's UNIX build wrote: before the door, and after a deposit
// of 10 from 60 minutes.
std::string HostFixture(const std::string& name) {
  // Binary mode keeps the record's bytes from being translated as line ends. A fixture that cannot
  // be opened gives an empty string, which the size check or the final comparison in the test then
  // catches.
  std::ifstream in(std::string(HORAVEL_SOURCE_DIR) + "/src/data/testdata/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CallerRecordFile, TheUnixBuildsRecordReadsInItsOwnLayoutAndOnlyItsMinutesChange) {
  const std::string before = HostFixture("lastus-before-door.bbs");
  const std::string after = HostFixture("lastus-after-deposit-10.bbs");
  ASSERT_EQ(before.size(), 468u);
  h.WriteFile("lastus.bbs", before);
  CallerFile file;
  ASSERT_EQ(ReadCallerFile(files, "lastus.bbs", file), 0);
  EXPECT_EQ(file.length, 468u);
  ASSERT_TRUE(file.PlainlyUnix());

  CallerRecord asUnix = file.As(CallerLayout::kUnix);
  EXPECT_EQ(asUnix.CallerName(), "Sam Caller" + std::string(26, ' '));
  // Minutes sit at 110 in both layouts; the ANSI byte (134, not 133) and the privilege (142, not
  // 140) are what tell them apart.
  EXPECT_EQ(asUnix.MinutesLeft(), 60);
  EXPECT_EQ(asUnix.AnsiFlag(), 1);
  EXPECT_EQ(asUnix.Privilege(), 1);
  // Read as the packed record, the same bytes give no colour and the flags
  // word as a privilege far above the President's.
  CallerRecord packed = file.As(CallerLayout::kPacked);
  EXPECT_EQ(packed.AnsiFlag(), 0);
  EXPECT_EQ(packed.Privilege(), 0xDA);

  asUnix.SetMinutesLeft(50);
  ASSERT_EQ(WriteCallerRecord(files, "lastus.bbs", asUnix), 0);
  // The whole file is compared, so a change to any byte other than the minutes fails here.
  EXPECT_EQ(h.ReadFile("lastus.bbs"), after);
}

TEST_F(CallerRecordFile, OnlyARecordWithTheUnixLengthByteAndLengthIsPlainlyTheUnixBuilds) {
  struct Case {
    std::size_t length;
    std::uint8_t lengthByte;
    // The byte must equal length / 20, rounded down: 479 still gives 23, but 480 gives 24. At 236
    // the byte 11 matches, yet the file is no longer than the packed record, so it does not count.
    bool plainlyUnix;
  } cases[] = {{468, 23, true}, {479, 23, true}, {480, 23, false}, {468, 0, false},
               {236, 11, false}, {300, 15, true}, {300, 0, false}, {163, 8, false}};
  for (const Case& c : cases) {
    std::string bytes(c.length, 'x');
    // A 163-byte file ends at index 162 and has no length byte to set.
    if (c.length > CallerRecord::kUnixLengthByteOffset)
      bytes[CallerRecord::kUnixLengthByteOffset] = static_cast<char>(c.lengthByte);
    h.WriteFile("lastuser.bbs", bytes);
    CallerFile file;
    ASSERT_EQ(ReadCallerFile(files, "lastuser.bbs", file), 0);
    EXPECT_EQ(file.PlainlyUnix(), c.plainlyUnix) << c.length << " bytes, length byte " << int(c.lengthByte);
  }
}

// A 300-byte file with length byte 15 is the UNIX build's record by its
// shape. Written back whole, our 468 bytes would leave length byte 15 in a
// 468-byte file, which the next visit reads as the packed record: the flags
// word at 140 then stands for the privilege.
TEST_F(CallerRecordFile, AShorterUnixBuildsRecordKeepsItsLengthAndShapeWhenWrittenBack) {
  std::string bytes(300, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  bytes[CallerRecord::kUnixLengthByteOffset] = 15;
  h.WriteFile("lastuser.bbs", bytes);
  CallerFile file;
  ASSERT_EQ(ReadCallerFile(files, "lastuser.bbs", file), 0);
  ASSERT_TRUE(file.PlainlyUnix());
  // The 468-byte record takes 300 bytes from the file and 168 zeros from behind its end; the write
  // below must leave those zeros out.
  CallerRecord asUnix = file.As(CallerLayout::kUnix);
  asUnix.SetMinutesLeft(38);
  ASSERT_EQ(WriteCallerRecord(files, "lastuser.bbs", asUnix), 0);

  std::string after = h.ReadFile("lastuser.bbs");
  ASSERT_EQ(after.size(), 300u);
  EXPECT_EQ(after.substr(0, 110), bytes.substr(0, 110));
  // Everything behind the minutes up to byte 299 is unchanged, the length byte 15 included.
  EXPECT_EQ(after.substr(112), bytes.substr(112));
  CallerFile again;
  ASSERT_EQ(ReadCallerFile(files, "lastuser.bbs", again), 0);
  EXPECT_TRUE(again.PlainlyUnix());
  EXPECT_EQ(again.As(CallerLayout::kUnix).MinutesLeft(), 38);
}

TEST_F(CallerRecordFile, NamesPaddedWithNulBytesOrBlanksAreOneName) {
  CallerRecord asUnix(CallerLayout::kUnix);
  asUnix.SetCallerName("Sam Caller");
  EXPECT_EQ(asUnix.bytes[10], 0);
  EXPECT_EQ(asUnix.bytes[CallerRecord::kUnixLengthByteOffset], 23);
  CallerRecord packed;
  packed.SetCallerName("Sam Caller");
  EXPECT_EQ(packed.bytes[10], ' ');
  EXPECT_EQ(asUnix.CallerName(), packed.CallerName());
  // A C string's leftovers behind its NUL are padding too.
  std::string field = std::string("Sam Caller\0old name", 19) + std::string(17, '\0');
  // The field's length is given explicitly because a plain C string would stop at the NUL: 10 name
  // bytes, the NUL and 8 leftovers make 19, and 17 more fill the 36.
  EXPECT_EQ(NameWithBlankPadding(field), "Sam Caller" + std::string(26, ' '));
  auto stored = reinterpret_cast<const std::uint8_t*>(field.data());
  EXPECT_TRUE(StoredNameIs(packed.CallerName(), std::span<const std::uint8_t>(stored, 36)));
  // One letter short of the stored name: a mere prefix must not match.
  EXPECT_FALSE(StoredNameIs(PatronRecord::Padded("Sam Calle", 36), std::span<const std::uint8_t>(stored, 36)));
}

}  // namespace
}  // namespace horavel
