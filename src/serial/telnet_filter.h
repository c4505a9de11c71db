// The telnet layer of a connection the host hands over as a socket. The
// caller's keys come out free of commands, and the few options a caller's
// client asks about get the shortest answers that keep both sides quiet: we
// echo and suppress go-ahead, and refuse everything else. A request that
// would change nothing gets no answer, and each option of either side goes
// on at most kMostTimesOn times a connection. That second rule is what keeps
// a naive client from looping: one that switches an option back before our
// answer reaches it takes the answer for a request of ours, answers it in
// turn, and without the rule the two would go on switching it for good. A
// client that changes its mode now and then (character, line, character
// again) stays well inside it. A later request to switch the option on is
// refused, and a refusal asks nothing of the client, so the talk ends.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "serial/line_pump.h"

namespace horavel {

namespace telnet {
inline constexpr std::uint8_t kSe = 240;    // end of subnegotiation
inline constexpr std::uint8_t kSb = 250;    // start of subnegotiation
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;   // interpret as command
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
}  // namespace telnet

// Telnet ends a typed line with CR NUL or CR LF; the bank wants the CR
// alone. The CR goes on at once: the byte after it may be a while coming.
class TelnetLineEnds {
 public:
  void Key(std::uint8_t byte, std::vector<std::uint8_t>& keys);

 private:
  bool afterCr_ = false;  // a CR's NUL or LF is still to be dropped
};

// A telnet client's bytes that reach us through the host's relay: the host
// has taken the protocol's commands out, but its line ends come as the
// client typed them.
class RelayedTelnetFilter final : public LineFilter {
 public:
  void FromLine(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& keys,
                std::vector<std::uint8_t>& replies) override;
  void ToLine(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) override;

 private:
  TelnetLineEnds lineEnds_;
};

class TelnetFilter final : public LineFilter {
 public:
  void FromLine(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& keys,
                std::vector<std::uint8_t>& replies) override;
  // Doubles every 255, which would otherwise start a command.
  void ToLine(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) override;

  // How often an option of either side may go on in one connection.
  static constexpr std::uint8_t kMostTimesOn = 4;

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubCommand };
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& replies);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;         // WILL, WONT, DO or DONT awaiting its option
  TelnetLineEnds lineEnds_;
  std::array<bool, 256> ours_{};  // options on at our side (we WILL)
  std::array<bool, 256> theirs_{};  // options on at the caller's side (he WILLs)
  std::array<std::uint8_t, 256> oursTimesOn_{};  // ... and how often each has gone on
  std::array<std::uint8_t, 256> theirsTimesOn_{};
};

}  // namespace horavel
