#include "serial/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace horavel {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

struct Filtered {
  std::string keys;
  std::string replies;
  bool operator==(const Filtered&) const = default;
};

// Feeds `in` in pieces that end at each of `cuts`.
Filtered Feed(const std::string& in, const std::vector<std::size_t>& cuts = {}) {
  // One filter and one pair of output vectors serve all the pieces, since FromLine appends. The
  // cuts must ascend and stay within the input, or `to - from` would wrap around.
  TelnetFilter filter;
  std::vector<std::uint8_t> keys, replies, all = Bytes(in);
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  // The end of the input is the last cut, so with no cuts everything goes in one read.
  ends.push_back(all.size());
  for (std::size_t to : ends) {
    filter.FromLine(std::span(all.data() + from, to - from), keys, replies);
    from = to;
  }
  return {Text(keys), Text(replies)};
}

const std::string IAC = "\xff";
std::string Cmd(char verb, char option) { return IAC + verb + option; }
std::string Times(int n, const std::string& s) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}
constexpr char WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT = '\xfe';
constexpr char kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

TEST(TelnetFilter, KeysComeOutFreeOfCommandsAndOptionsGetMinimalAnswers) {
  struct Case {
    const char* name;
    std::string in;
    std::string keys;
    std::string replies;
  } cases[] = {
      {"plain keys", "d10\r", "d10\r", ""},
      {"IAC IAC is the byte 255", "a" + IAC + IAC + "b", "a\xff" "b", ""},
      {"DO ECHO accepted once", Cmd(DO, kEcho) + "x" + Cmd(DO, kEcho), "x", Cmd(WILL, kEcho)},
      {"DO SGA accepted", Cmd(DO, kSga), "", Cmd(WILL, kSga)},
      {"WILL SGA accepted once", Cmd(WILL, kSga) + Cmd(WILL, kSga), "", Cmd(DO, kSga)},
      {"his echo refused", Cmd(WILL, kEcho), "", Cmd(DONT, kEcho)},
      {"other DO refused", Cmd(DO, kTtype), "", Cmd(WONT, kTtype)},
      {"other WILL refused", Cmd(WILL, kNaws), "", Cmd(DONT, kNaws)},
      {"DONT for an option already off: silence", Cmd(DONT, kEcho) + Cmd(DONT, kTtype), "", ""},
      {"WONT for an option already off: silence", Cmd(WONT, kSga) + Cmd(WONT, kNaws), "", ""},
      {"DONT after DO switches off once", Cmd(DO, kEcho) + Cmd(DONT, kEcho) + Cmd(DONT, kEcho), "",
       Cmd(WILL, kEcho) + Cmd(WONT, kEcho)},
      {"WONT after WILL switches off once", Cmd(WILL, kSga) + Cmd(WONT, kSga) + Cmd(WONT, kSga), "",
       Cmd(DO, kSga) + Cmd(DONT, kSga)},
      {"echo goes on again after it went off", Cmd(DO, kEcho) + Cmd(DONT, kEcho) + Cmd(DO, kEcho), "",
       Cmd(WILL, kEcho) + Cmd(WONT, kEcho) + Cmd(WILL, kEcho)},
      {"echo goes on four times: asked a fifth, refused", Times(4, Cmd(DO, kEcho) + Cmd(DONT, kEcho)) + Cmd(DO, kEcho), "",
       Times(4, Cmd(WILL, kEcho) + Cmd(WONT, kEcho)) + Cmd(WONT, kEcho)},
      {"his SGA goes on four times", Times(4, Cmd(WILL, kSga) + Cmd(WONT, kSga)) + Cmd(WILL, kSga), "",
       Times(4, Cmd(DO, kSga) + Cmd(DONT, kSga)) + Cmd(DONT, kSga)},
      {"subnegotiation skipped whole", "a" + IAC + std::string("\xfa\x1f\x00\x50\x00\x18", 6) + IAC + "\xf0" + "b", "ab", ""},
      {"255 inside a subnegotiation", IAC + std::string("\xfa\x18\x00", 3) + IAC + IAC + "q" + IAC + "\xf0" + "y", "y", ""},
      {"CR NUL is CR", std::string("1\r\0" "2", 4), "1\r2", ""},
      {"CR LF is CR", "1\r\n2", "1\r2", ""},
      {"CR then another key", "\ra", "\ra", ""},
      {"CR CR LF", "\r\r\n", "\r\r", ""},
      {"LF alone stays", "\n", "\n", ""},
      {"other commands dropped", IAC + "\xf1" + "a" + IAC + "\xf9" + IAC + "\xf6" + "b", "ab", ""},
      {"commands beside keys", Cmd(DO, kEcho) + "d" + Cmd(WILL, kSga) + "q", "dq", Cmd(WILL, kEcho) + Cmd(DO, kSga)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Filtered whole = Feed(c.in);
    EXPECT_EQ(testing::PrintToString(whole.keys), testing::PrintToString(c.keys));
    EXPECT_EQ(testing::PrintToString(whole.replies), testing::PrintToString(c.replies));
    // Split at any byte, or byte by byte, the result is the same.
    for (std::size_t cut = 1; cut < c.in.size(); ++cut) EXPECT_EQ(Feed(c.in, {cut}), whole) << "cut at " << cut;
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < c.in.size(); ++cut) everyByte.push_back(cut);
    EXPECT_EQ(Feed(c.in, everyByte), whole) << "byte by byte";
  }
}

// A client that keeps RFC 854's rule and nothing more: every command that
// would change its view of an option it takes for a request, agrees to and
// answers; and its view changes as soon as it asks for a change itself.
class NaiveClient {
 public:
  // Asks for `option` at our side (DO) or at its own (WILL), on or off.
  void Ask(bool ourSide, char option, bool on) {
    (ourSide ? ours_ : his_)[static_cast<unsigned char>(option)] = on;
    out += Cmd(ourSide ? (on ? DO : DONT) : (on ? WILL : WONT), option);
  }
  void Receive(const std::string& in) {
    for (std::size_t i = 0; i + 2 < in.size(); i += 3) {
      const char verb = in[i + 1], option = in[i + 2];
      const bool ourSide = verb == WILL || verb == WONT, on = verb == WILL || verb == DO;
      bool& view = (ourSide ? ours_ : his_)[static_cast<unsigned char>(option)];
      if (view == on) continue;
      view = on;
      out += Cmd(ourSide ? (on ? DO : DONT) : (on ? WILL : WONT), option);
    }
  }
  std::string out;  // what it sends next

 private:
  bool ours_[256] = {}, his_[256] = {};
};

// The client switches our echo and its own go-ahead suppression on and off
// in quick succession, each time before our answer has reached it, so it
// takes our answers for requests. The talk must end, with every answer of
// ours going with a command of the client's.
TEST(TelnetFilter, AClientThatSwitchesOptionsBackAndForthGetsBoundedAnswers) {
  for (int flips : {1, 2, 5, 20}) {
    SCOPED_TRACE(std::to_string(flips) + " flips");
    TelnetFilter filter;
    NaiveClient client;
    for (int i = 0; i < flips; ++i) {
      client.Ask(true, kEcho, true);
      client.Ask(true, kEcho, false);
      client.Ask(false, kSga, true);
      client.Ask(false, kSga, false);
    }
    std::size_t sent = 0, answers = 0;
    int rounds = 0;
    for (; !client.out.empty() && rounds < 1000; ++rounds) {
      std::vector<std::uint8_t> keys, replies, in = Bytes(client.out);
      sent += in.size() / 3;
      client.out.clear();
      filter.FromLine(in, keys, replies);
      EXPECT_TRUE(keys.empty());
      answers += replies.size() / 3;
      client.Receive(Text(replies));
    }
    EXPECT_TRUE(client.out.empty()) << "still negotiating after " << rounds << " rounds";
    EXPECT_LE(answers, sent);
    // For each of the two options: on and off as often as it may go on, and
    // a refusal for each later request (the client's own, and the one our
    // last agreement provoked).
    EXPECT_LE(answers, static_cast<std::size_t>(2 * (2 * TelnetFilter::kMostTimesOn + flips + 1)));
  }
}

TEST(TelnetFilter, ACrIsPassedOnBeforeTheByteAfterItHasCome) {
  TelnetFilter filter;
  std::vector<std::uint8_t> keys, replies;
  auto cr = Bytes("10\r");
  filter.FromLine(cr, keys, replies);
  EXPECT_EQ(Text(keys), "10\r");
  // Emptied so that the next check sees only the second read: its LF belongs to the CR already
  // passed on and must vanish, leaving "q".
  keys.clear();
  auto lf = Bytes("\nq");
  filter.FromLine(lf, keys, replies);
  EXPECT_EQ(Text(keys), "q");
}

TEST(RelayedTelnetFilter, OnlyTheLineEndsAreTelnets) {
  RelayedTelnetFilter filter;
  std::vector<std::uint8_t> keys, replies;
  // The explicit length 11 keeps the NUL, which would otherwise end the string. IAC DO ECHO must
  // come through as three plain keys with no reply, and the closing CR leaves the filter waiting
  // for its NUL across the next read.
  auto in = Bytes(std::string("10\r\0" "q\r\n" "\xff\xfd\x01\r", 11));
  filter.FromLine(in, keys, replies);
  EXPECT_EQ(Text(keys), "10\rq\r\xff\xfd\x01\r");
  EXPECT_TRUE(replies.empty());
  keys.clear();
  auto nul = Bytes(std::string("\0x", 2));
  filter.FromLine(nul, keys, replies);
  EXPECT_EQ(Text(keys), "x") << "the NUL of a CR that came in the last read";
  std::vector<std::uint8_t> out;
  auto text = Bytes("a\xff");
  // A 255 stays single here, where TelnetFilter would double it.
  filter.ToLine(text, out);
  EXPECT_EQ(Text(out), "a\xff");
}

TEST(TelnetFilter, Outgoing255IsDoubled) {
  TelnetFilter filter;
  std::vector<std::uint8_t> out;
  // The literal is split because a hex escape would take the "b" as another digit. Five bytes with
  // three 255s become eight.
  auto in = Bytes("a\xff" "b\xff\xff");
  filter.ToLine(in, out);
  EXPECT_EQ(Text(out), "a\xff\xff" "b\xff\xff\xff\xff");
}

}  // namespace
}  // namespace horavel
