#include "telnet_caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace horavel::host {

namespace {

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr unsigned char kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;

struct Offer {
  unsigned char verb;  // what the host says
  unsigned char option;
};
// The server echoes and sends no go-ahead, the client neither; both send
// eight-bit bytes, so the program's code page 437 frames arrive whole.
constexpr Offer kOffered[] = {
    {kWill, kEcho}, {kWill, kSuppressGoAhead}, {kDo, kSuppressGoAhead}, {kWill, kBinary}, {kDo, kBinary}};

// The offer that a client's verb on `option` answers, or -1.
int AnsweredOffer(unsigned char verb, unsigned char option) {
  for (int i = 0; i < 5; ++i) {
    const Offer& o = kOffered[i];
    if (o.option != option) continue;
    if (o.verb == kWill && (verb == kDo || verb == kDont)) return i;
    if (o.verb == kDo && (verb == kWill || verb == kWont)) return i;
  }
  return -1;
}

}  // namespace

std::string TelnetOffer() {
  std::string offer;
  for (const Offer& o : kOffered)
    offer += {static_cast<char>(kIac), static_cast<char>(o.verb), static_cast<char>(o.option)};
  return offer;
}

bool TelnetNegotiation::Take(std::string_view bytes, std::string& reply) {
  std::string data = partial_ + std::string(bytes);
  partial_.clear();
  std::size_t i = 0;
  while (i < data.size()) {
    auto b = static_cast<unsigned char>(data[i]);
    if (b != kIac) {
      ++i;  // keys typed before the visit starts are not the program's
      continue;
    }
    if (i + 1 >= data.size()) break;
    auto verb = static_cast<unsigned char>(data[i + 1]);
    if (verb == kSb) {
      std::size_t end = data.find({static_cast<char>(kIac), static_cast<char>(kSe)}, i + 2);
      if (end == std::string::npos) break;
      i = end + 2;
      continue;
    }
    if (verb < kWill) {
      i += 2;
      continue;
    }
    if (i + 2 >= data.size()) break;
    auto option = static_cast<unsigned char>(data[i + 2]);
    i += 3;
    int offer = AnsweredOffer(verb, option);
    if (offer >= 0) {
      if (!(seen_ & (1U << offer))) {
        seen_ |= 1U << offer;
        ++answered_;
      }
      continue;
    }
    // A request of the client's own: refused, so that both sides know where they stand.
    if (verb == kDo) reply += {static_cast<char>(kIac), static_cast<char>(kWont), static_cast<char>(option)};
    if (verb == kWill) reply += {static_cast<char>(kIac), static_cast<char>(kDont), static_cast<char>(option)};
  }
  partial_ = data.substr(i);
  return Done();
}

bool AcceptTelnetCaller(int port, int signalFd, Fd& socket, std::string& error) {
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.Valid()) {
    error = "cannot make a socket: " + ErrnoText();
    return false;
  }
  int on = 1;
  setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.Get(), 1) != 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ErrnoText();
    return false;
  }
  socklen_t length = sizeof address;
  getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  int bound = ntohs(address.sin_port);
  std::fprintf(stderr, "horavel-host: waiting for the caller on 127.0.0.1 port %d (telnet 127.0.0.1 %d)\n", bound,
               bound);

  pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {signalFd, POLLIN, 0}};
  while (poll(fds, 2, -1) < 0) {
  }
  if (fds[1].revents & POLLIN) return false;
  socket = Fd(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!socket.Valid()) {
    error = "cannot take the connection: " + ErrnoText();
    return false;
  }

  // The client's answers are read here, before the program gets the socket,
  // so that none of them reaches it as keys. A client that does not answer
  // at all (a raw socket) is given the line after a few seconds anyway.
  std::string offer = TelnetOffer();
  if (!WriteAll(socket.Get(), offer)) {
    error = "the caller went before the visit began";
    return false;
  }
  TelnetNegotiation negotiation;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!negotiation.Done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p[2] = {{socket.Get(), POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
    if (p[1].revents & POLLIN) return false;
    char block[512];
    ssize_t n = read(socket.Get(), block, sizeof block);
    if (n <= 0) {
      error = "the caller went before the visit began";
      return false;
    }
    std::string reply;
    negotiation.Take(std::string_view(block, static_cast<std::size_t>(n)), reply);
    if (!reply.empty()) WriteAll(socket.Get(), reply);
  }
  std::fprintf(stderr, "horavel-host: the caller is connected\n");
  return true;
}

}  // namespace horavel::host
