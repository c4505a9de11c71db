// A hostile caller: floods of noise, NUL bytes, unterminated escape
// sequences, the byte sequences of the operator's keys and broken UTF-8 at
// the main menu and at the amount prompts, and odd amounts. None of it may
// reach an operator function, forge or dirty a log line, move minutes, or
// make the program send without bound; the visit ends with the caller's
// own Quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/program_end.h"
#include "terminal/input.h"
#include "terminal/one_second_tick.h"
#include "testkit/bank_visit.h"
#include "testkit/hostile_bytes.h"

namespace horavel {
namespace {

using Lines = std::vector<std::string>;

const Lines kConfig = {"accountlimit 0", "maxdepositlimit 60", "maxwithdrawlimit 60", "translimit 30"};
constexpr int kAnnMinutes = 60;
constexpr int kAnnBalance = 100;
constexpr int kBobBalance = 10;

// Where the flood arrives: the keys that lead there. The main menu draws
// itself again after every key it reads, a few hundred bytes each, so there
// only the flood's first bytes go, and what comes back is not bounded by
// the flood's size.
struct Place {
  const char* name;
  std::string keys;
  std::size_t floodBytes;  // at most this much of each flood
};
constexpr std::size_t kWhole = std::string::npos;
const Place kPlaces[] = {
    {"main menu", "", 4096},
    {"deposit prompt", "d", kWhole},
    {"transfer prompt", "tbob\ry", kWhole},
};

struct Flood {
  const char* name;
  std::string bytes;
  bool utf8;  // with `charset utf-8`
};

std::vector<Flood> Floods() {
  // Sizes that keep the sweep quick under the sanitizers too.
  constexpr std::size_t kMb = 1 << 20, kHalf = kMb / 2;
  return {
      {"random noise", Noise(2 * kMb, 1), false},
      {"random noise, utf-8 caller", Noise(kMb, 2), true},
      {"NUL storm", std::string(kHalf, '\0'), false},
      {"unterminated CSI, long parameters", "\x1b[" + Repeated("1;", kHalf), false},
      {"CSI storm", Repeated("\x1b[", kHalf), false},
      {"lone ESC and intermediate bytes", Repeated("\x1b\x1b[?\x1b]\x1bP\x1b(", kHalf), false},
      {"operator keys in noise", OperatorSequences(kHalf), false},
      {"operator keys, utf-8 caller", OperatorSequences(kHalf), true},
      {"broken utf-8", BrokenUtf8(kMb), true},
  };
}

// Checks that hold for every hostile visit.
void ExpectNothingReachedTheOperator(const VisitHarness& h) {
  EXPECT_EQ(h.shell.runs, 0) << "the caller reached the operator's shell";
  const std::string& sent = h.line.Sent();
  EXPECT_EQ(sent.find("President has shelled"), std::string::npos);
  EXPECT_EQ(sent.find("wishes to have a word with you"), std::string::npos) << "the caller opened a chat";
  EXPECT_EQ(h.screen.RowText(kScreenRows).find(HelpLineText()), std::string::npos)
      << "the caller toggled the help line";
  const std::string log = h.LogFile();
  EXPECT_EQ(log.find("SysOp"), std::string::npos) << log;
  ExpectPrintableLogLines(log);
}

// A visit by Ann Smith, with Bob Jones in the file: `before` leads to the
// place, `flood` arrives there all at once in pieces, `after` follows, then
// the statistics and Quit, which only a visit still in the caller's hands
// shows.
std::unique_ptr<VisitHarness> Visit(bool utf8, const std::string& before, const std::string& flood,
                                    const std::string& after, int* status) {
  auto h = std::make_unique<VisitHarness>();
  Lines config = kConfig;
  if (utf8) config.push_back("charset utf-8");
  h->WriteConfig(config);
  h->WriteCaller("Ann Smith", kAnnMinutes, false);
  h->WritePatrons({Ann(kAnnBalance), VisitHarness::Patron("Bob Jones", kBobBalance, kToday)});
  h->line.Send(before);
  constexpr std::size_t kPiece = 1024;
  constexpr std::int64_t kFloodAtMs = 5000;
  std::int64_t at = kFloodAtMs;
  for (std::size_t from = 0; from < flood.size(); from += kPiece) h->line.Send(flood.substr(from, kPiece), at++, false);
  h->line.Send(after + "s q", at + 1000);
  *status = h->Run("/COM1");
  return h;
}

const char* const kStatistics = "may be transferred between accounts";

TEST(HostileCaller, FloodsReachNeitherTheOperatorNorTheLogNorTheBalances) {
  // Backspaces enough to empty a full line, then Enter: whatever the flood
  // typed at a prompt is taken back, so the amount is empty.
  const std::string takeBack = std::string(kLineKeys + 8, '\b') + "\r";
  for (const Flood& flood : Floods()) {
    for (const Place& place : kPlaces) {
      SCOPED_TRACE(std::string(flood.name) + " at the " + place.name);
      int calm = -1;
      auto baseline = Visit(flood.utf8, place.keys, "", takeBack, &calm);
      ASSERT_EQ(calm, kExitNormal);
      int status = -1;
      const std::string bytes = flood.bytes.substr(0, place.floodBytes);
      auto h = Visit(flood.utf8, place.keys, bytes, takeBack, &status);
      EXPECT_EQ(status, kExitNormal);
      ExpectNothingReachedTheOperator(*h);
      EXPECT_EQ(h->LogTexts(), baseline->LogTexts()) << "no log line but those of a calm visit";
      const std::string& sent = h->line.Sent();
      EXPECT_NE(sent.find(kStatistics), std::string::npos) << "the visit was still the caller's after the flood";
      EXPECT_NE(sent.find("Thank-you for dropping in"), std::string::npos);
      if (place.floodBytes == kWhole) {
        EXPECT_LT(sent.size(), 256u * 1024) << bytes.size() << " bytes sent, " << sent.size() << " received";
      }
      auto records = h->ReadPatrons();
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0].timeBalance, kAnnBalance);
      EXPECT_EQ(records[1].timeBalance, kBobBalance);
      EXPECT_EQ(h->ReadCaller().MinutesLeft(), kAnnMinutes);
    }
  }
}

// Amounts that a number reader might take for something: each either moves
// nothing or moves what the logged text says, and the minutes are conserved.
TEST(HostileCaller, OddAmountsMoveNothingOrExactlyWhatIsLogged) {
  const std::string digits80(kLineKeys, '9');
  const struct {
    std::string typed;
  } amounts[] = {{"1e308"}, {"-0"}, {"nan"}, {"-nan"}, {"inf"}, {"0x10"}, {digits80}, {std::string("1").append(kLineKeys - 1, '0')},
                 {std::string("0.").append(kLineKeys - 2, '9')}, {"1e-308"}, {"+5"}, {"5e1"}, {" -0.0 "}, {"%s%n%d"}};
  for (const auto& amount : amounts) {
    for (const Place& place : kPlaces) {
      if (place.keys.empty()) continue;  // the amount prompts only
      SCOPED_TRACE("'" + amount.typed + "' at the " + place.name);
      int status = -1;
      auto h = Visit(false, place.keys + amount.typed + "\r", "", "", &status);
      EXPECT_EQ(status, kExitNormal);
      ExpectNothingReachedTheOperator(*h);
      auto records = h->ReadPatrons();
      ASSERT_EQ(records.size(), 2u);
      int minutes = h->ReadCaller().MinutesLeft();
      Lines logs = h->LogTexts();
      std::string moved;
      for (const auto& l : logs)
        if (l.rfind("Deposited ", 0) == 0 || l.rfind("Transferred ", 0) == 0) moved = l;
      int ann = records[0].timeBalance, bob = records[1].timeBalance;
      if (moved.empty()) {
        EXPECT_EQ(ann, kAnnBalance);
        EXPECT_EQ(bob, kBobBalance);
        EXPECT_EQ(minutes, kAnnMinutes);
      } else {
        const std::string& verb = place.keys == "d" ? "Deposited " : "Transferred ";
        EXPECT_EQ(moved.rfind(verb + amount.typed + " minutes", 0), 0u) << moved;
        EXPECT_EQ(ann + bob + minutes, kAnnBalance + kBobBalance + kAnnMinutes) << moved;
        EXPECT_GE(ann, 0);
      }
    }
  }
}

}  // namespace
}  // namespace horavel
