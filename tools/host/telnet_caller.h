// A real telnet client as the caller: the host listens on the loopback
// address, takes one connection, agrees on the options a telnet BBS uses
// (the server echoes, no go-ahead, eight-bit bytes) and hands the socket to
// the program as its line.
#pragma once

#include <string>

#include "descriptors.h"

namespace horavel::host {

// What the host says to the server's side of the negotiation.
std::string TelnetOffer();

// Follows the client's answers in `bytes`, appending the host's replies to
// requests it did not make to `reply`; true once every offer is answered.
class TelnetNegotiation {
 public:
  bool Take(std::string_view bytes, std::string& reply);
  bool Done() const { return answered_ == kOffers; }

 private:
  static constexpr int kOffers = 5;
  int answered_ = 0;
  unsigned seen_ = 0;    // one bit per offer answered
  std::string partial_;  // a command cut off at the end of the last read
};

// Listens on 127.0.0.1:`port` (0: any free port), says on standard error
// where, and waits for one client. False when a signal on `signalFd` came
// first (with `error` empty) or something failed (with it set).
bool AcceptTelnetCaller(int port, int signalFd, Fd& socket, std::string& error);

}  // namespace horavel::host
