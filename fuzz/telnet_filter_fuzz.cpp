// The telnet layer of a /HANDLE socket and the line ends of a relayed
// telnet client, on any bytes from the line: the same keys and answers
// however the bytes are split into arrivals, answers that are whole
// commands about the options asked, line ends reduced to CR, what we send
// read back unchanged, and option answers that still keep to the rules
// after anything the input did.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "serial/telnet_filter.h"

namespace horavel {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Output {
  Bytes keys;
  Bytes replies;
  bool operator==(const Output&) const = default;
};

// The bytes given in arrivals that end at each of `cuts`.
Output Filtered(LineFilter& filter, std::span<const std::uint8_t> in, const std::vector<std::size_t>& cuts) {
  Output out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    cut = std::min(std::max(cut, from), in.size());
    filter.FromLine(in.subspan(from, cut - from), out.keys, out.replies);
    from = cut;
  }
  filter.FromLine(in.subspan(from), out.keys, out.replies);
  return out;
}

// A CR's NUL or LF dropped, as a typed line end. A CR itself is always kept.
Bytes TypedLineEnds(std::span<const std::uint8_t> in) {
  Bytes keys;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (i > 0 && in[i - 1] == '\r' && (in[i] == 0 || in[i] == '\n')) continue;
    keys.push_back(in[i]);
  }
  return keys;
}

// The caller's data in a telnet stream, read by the protocol's grammar: IAC
// IAC is a 255, WILL, WONT, DO and DONT take one option byte, a
// subnegotiation runs to IAC SE, every other command is two bytes. Counts
// the requests that may be answered, and tells whether the stream ends
// between commands rather than inside one.
Bytes TelnetData(std::span<const std::uint8_t> in, std::size_t& requests, bool& complete) {
  using namespace telnet;
  Bytes data;
  requests = 0;
  complete = true;
  std::size_t i = 0;
  auto next = [&]() -> int {
    if (i < in.size()) return in[i++];
    complete = false;
    return -1;
  };
  while (i < in.size()) {
    const int b = next();
    if (b != kIac) {
      data.push_back(static_cast<std::uint8_t>(b));
      continue;
    }
    const int command = next();
    if (command == kIac) data.push_back(kIac);
    if (command >= kWill && command <= kDont && next() >= 0) ++requests;
    if (command == kSb) {
      for (int s = next(); s >= 0; s = next())
        if (s == kIac && next() == kSe) break;
    }
  }
  return data;
}

void CheckReplies(const Bytes& replies, std::size_t inputSize) {
  using namespace telnet;
  FUZZ_CHECK(replies.size() % 3 == 0);
  FUZZ_CHECK(replies.size() <= inputSize);  // one answer at most to each three-byte request
  for (std::size_t i = 0; i < replies.size(); i += 3) {
    const std::uint8_t verb = replies[i + 1], option = replies[i + 2];
    FUZZ_CHECK(replies[i] == kIac);
    FUZZ_CHECK(verb == kWill || verb == kWont || verb == kDo || verb == kDont);
    // We offer echo and no go-ahead, and accept only his no go-ahead.
    if (verb == kWill) FUZZ_CHECK(option == kEcho || option == kSuppressGoAhead);
    if (verb == kDo) FUZZ_CHECK(option == kSuppressGoAhead);
  }
}

}  // namespace
}  // namespace horavel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace horavel;
  const std::span<const std::uint8_t> in(data, size);
  const std::vector<std::size_t> none, thirds{size / 3, 2 * size / 3};
  std::vector<std::size_t> bytewise;
  for (std::size_t i = 1; i < size; ++i) bytewise.push_back(i);

  TelnetFilter whole;
  const Output out = Filtered(whole, in, none);
  TelnetFilter inThirds, byByte;
  FUZZ_CHECK(Filtered(inThirds, in, thirds) == out);
  FUZZ_CHECK(Filtered(byByte, in, bytewise) == out);
  CheckReplies(out.replies, size);
  std::size_t requests = 0;
  bool complete = true;
  FUZZ_CHECK(out.keys == TypedLineEnds(TelnetData(in, requests, complete)));
  FUZZ_CHECK(out.replies.size() <= 3 * requests);

  // Whatever the input did to the options, the filter still keeps to the
  // rules: everything switched off is answered once and then no more, a
  // refusal is repeated, and what we offer or accept goes on at most
  // kMostTimesOn times a connection: asked for now, it is agreed to unless
  // the input had it on that often already (our answers said so), and then
  // refused; asked for again, an agreed option changes nothing, a refused
  // one is refused again.
  if (complete) {
    using namespace telnet;
    Bytes off;
    for (int option = 0; option < 256; ++option)
      off.insert(off.end(), {kIac, kWont, static_cast<std::uint8_t>(option), kIac, kDont,
                             static_cast<std::uint8_t>(option)});
    Output first, again;
    whole.FromLine(off, first.keys, first.replies);
    CheckReplies(first.replies, off.size());
    whole.FromLine(off, again.keys, again.replies);
    FUZZ_CHECK(first.keys.empty() && again == Output{});

    struct Offer {
      std::uint8_t ask, yes, no, option;
    };
    for (const Offer& o : {Offer{kDo, kWill, kWont, kEcho}, Offer{kDo, kWill, kWont, kSuppressGoAhead},
                           Offer{kWill, kDo, kDont, kSuppressGoAhead}}) {
      const Bytes ask = {kIac, o.ask, o.option}, yes = {kIac, o.yes, o.option}, no = {kIac, o.no, o.option};
      std::size_t timesOn = 0;
      for (std::size_t i = 0; i + 3 <= out.replies.size(); i += 3)
        timesOn += std::equal(yes.begin(), yes.end(), out.replies.begin() + static_cast<std::ptrdiff_t>(i));
      const bool usedUp = timesOn >= TelnetFilter::kMostTimesOn;
      Output agreed, repeated;
      whole.FromLine(ask, agreed.keys, agreed.replies);
      FUZZ_CHECK(agreed.replies == (usedUp ? no : yes));
      whole.FromLine(ask, repeated.keys, repeated.replies);
      FUZZ_CHECK(repeated.replies == (usedUp ? no : Bytes{}));
      FUZZ_CHECK(agreed.keys.empty() && repeated.keys.empty());
    }
    // His echo and every other option are refused each time.
    const Bytes refused = {kIac, kWill, kEcho, kIac, kDo, 24};
    for (int time = 0; time < 2; ++time) {
      Output o;
      whole.FromLine(refused, o.keys, o.replies);
      FUZZ_CHECK(o.keys.empty() && o.replies == (Bytes{kIac, kDont, kEcho, kIac, kWont, 24}));
    }
  }

  // What we send reads back as it was, line ends apart.
  TelnetFilter sender, receiver;
  Bytes sent;
  sender.ToLine(in, sent);
  FUZZ_CHECK(sent.size() >= size);
  const Output back = Filtered(receiver, sent, thirds);
  FUZZ_CHECK(back.replies.empty());
  FUZZ_CHECK(back.keys == TypedLineEnds(in));

  // The host's relay has taken the commands out already: every byte is a
  // key but a CR's NUL or LF, and nothing is ever answered.
  RelayedTelnetFilter relayed, relayedByByte;
  const Output plain = Filtered(relayed, in, none);
  FUZZ_CHECK(plain.replies.empty());
  FUZZ_CHECK(plain.keys == TypedLineEnds(in));
  FUZZ_CHECK(Filtered(relayedByByte, in, bytewise) == plain);
  Bytes relayedOut;
  relayed.ToLine(in, relayedOut);
  FUZZ_CHECK(relayedOut == Bytes(in.begin(), in.end()));
  return 0;
}
