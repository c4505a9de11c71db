#include "serial/telnet_filter.h"

namespace horavel {

using namespace telnet;

namespace {

// What we offer at our side; the caller's client may switch it on with DO.
bool WeDo(std::uint8_t option) { return option == kEcho || option == kSuppressGoAhead; }
// What we accept at his side when he offers it with WILL. His echo is
// refused: we echo every key ourselves.
bool WeAccept(std::uint8_t option) { return option == kSuppressGoAhead; }

void Answer(std::vector<std::uint8_t>& replies, std::uint8_t verb, std::uint8_t option) {
  replies.insert(replies.end(), {kIac, verb, option});
}

}  // namespace

void TelnetLineEnds::Key(std::uint8_t byte, std::vector<std::uint8_t>& keys) {
  if (afterCr_) {
    afterCr_ = false;
    if (byte == 0 || byte == '\n') return;
  }
  keys.push_back(byte);
  afterCr_ = byte == '\r';
}

void RelayedTelnetFilter::FromLine(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& keys,
                                   std::vector<std::uint8_t>& /*replies*/) {
  for (std::uint8_t byte : in) lineEnds_.Key(byte, keys);
}

void RelayedTelnetFilter::ToLine(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), in.begin(), in.end());
}

void TelnetFilter::Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& replies) {
  // A side of an option: on or off, and how often it has gone on.
  auto change = [&](bool& on, std::uint8_t& timesOn, bool wanted, bool agree, std::uint8_t yes, std::uint8_t no) {
    if (on == wanted) return;  // nothing changes: no answer
    if (!wanted) {
      on = false;
      Answer(replies, no, option);
    } else if (agree && timesOn < kMostTimesOn) {
      on = true;
      ++timesOn;
      Answer(replies, yes, option);
    } else {
      Answer(replies, no, option);  // refused
    }
  };
  switch (verb) {
    case kDo: change(ours_[option], oursTimesOn_[option], true, WeDo(option), kWill, kWont); break;
    case kDont: change(ours_[option], oursTimesOn_[option], false, false, kWill, kWont); break;
    case kWill: change(theirs_[option], theirsTimesOn_[option], true, WeAccept(option), kDo, kDont); break;
    case kWont: change(theirs_[option], theirsTimesOn_[option], false, false, kDo, kDont); break;
    default: break;
  }
}

void TelnetFilter::FromLine(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& keys,
                            std::vector<std::uint8_t>& replies) {
  auto key = [&](std::uint8_t byte) { lineEnds_.Key(byte, keys); };
  for (std::uint8_t byte : in) {
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          key(byte);
        }
        break;
      case State::kCommand:
        state_ = State::kData;
        if (byte == kIac) {
          key(kIac);  // IAC IAC is the data byte 255
        } else if (byte >= kWill) {
          verb_ = byte;
          state_ = State::kOption;
        } else if (byte == kSb) {
          state_ = State::kSub;
        }
        // Any other command (NOP, GA, AYT, BRK...) carries nothing for the bank.
        break;
      case State::kOption:
        Negotiate(verb_, byte, replies);
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == kIac) state_ = State::kSubCommand;
        break;
      case State::kSubCommand:
        // IAC SE ends it; IAC IAC is a 255 inside it, skipped with the rest.
        state_ = byte == kSe ? State::kData : State::kSub;
        break;
    }
  }
}

void TelnetFilter::ToLine(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  for (std::uint8_t byte : in) {
    out.push_back(byte);
    if (byte == kIac) out.push_back(kIac);
  }
}

}  // namespace horavel
