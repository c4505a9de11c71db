// The caller's own line, for a terminal program of the user's: a second pty
// whose slave is linked at a path the user opens (picocom PATH, screen PATH,
// horavel-ptyline --open PATH).
#pragma once

#include <string>

#include "descriptors.h"

namespace horavel::host {

class CallerLink {
 public:
  CallerLink() = default;
  ~CallerLink() { RemoveLink(); }
  CallerLink(const CallerLink&) = delete;
  CallerLink& operator=(const CallerLink&) = delete;

  // Makes the pty and the link (replacing only an old link), and starts
  // watching for the caller's opening it. The error text.
  std::string Open(const std::string& link);
  // Waits until the caller has opened his end. False when a signal on
  // `signalFd` came first; `error` then stays empty, or tells what failed.
  bool WaitForCaller(int signalFd, std::string& error);
  int Master() const { return pty_.master.Get(); }
  // The host's side hangs up on the caller.
  void Close() { pty_.master.Close(); }
  void RemoveLink();
  const std::string& Path() const { return link_; }

 private:
  Pty pty_;
  Fd opened_;  // reports the opening of the pty's slave
  std::string link_;
};

}  // namespace horavel::host
