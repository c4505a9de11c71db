/*
 * Drives the two telnet filters with literal byte strings and compares the keys and replies that
 * come out. For the full filter, a table of inputs goes through Feed, which builds a new
 * TelnetFilter each time, so no option state or pending CR leaks from one case to the next. Each
 * input is fed whole, then split at every inner position, then byte by byte, and all the results
 * must agree; this exercises the state kept between reads. The remaining tests call a filter
 * directly to look between two reads or at the outgoing side.
 */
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
// Starting from a std::string makes each + append one byte: Cmd(DO, kEcho) is ff fd 01.
std::string Cmd(char verb, char option) { return IAC + verb + option; }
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
    // With the end that Feed adds, a three-byte input gets cuts 1 and 2, hence three reads of one
    // byte.
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < c.in.size(); ++cut) everyByte.push_back(cut);
    EXPECT_EQ(Feed(c.in, everyByte), whole) << "byte by byte";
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
