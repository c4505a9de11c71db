// The program's line for one visit, and the host's end of it, where the
// caller's bytes come in and the program's go out.
#pragma once

#include <string>

#include "bbs_directory.h"
#include "descriptors.h"
#include "host_options.h"

namespace horavel::host {

class ProgramLine {
 public:
  ProgramLine() = default;
  ~ProgramLine() { RemoveLink(); }
  ProgramLine(const ProgramLine&) = delete;
  ProgramLine& operator=(const ProgramLine&) = delete;

  // Sets the line up for local, com1, stdio, pipes or handle (telnet has its
  // own). The error text, empty when the line is ready.
  std::string Open(LineMode mode, const BbsDirectory& bbs);

  // What the child gets: its fds 0 and 1 when these are valid (else the
  // host's own), and the descriptor of the handle line.
  Fd childIn, childOut, childHandle;

  // The host's end: the program's bytes arrive at ReadFd, the caller's go to
  // WriteFd; -1 when there is no line to relay.
  int ReadFd() const { return callerEnd_.Get(); }
  int WriteFd() const { return callerKeys_.Valid() ? callerKeys_.Get() : callerEnd_.Get(); }
  bool Relayed() const { return callerEnd_.Valid(); }
  // After the fork: the child's ends are the child's alone, so that its
  // ending (or the caller's) shows at the other end.
  void CloseChildEnds();
  // The caller hangs up: the program sees end of file, a hang-up or its peer
  // gone, as its line gives.
  void HangUp();
  // An accepted telnet connection, or a socketpair end: passed as the handle.
  void TakeHandle(Fd handle) { childHandle = std::move(handle); }
  // The link of com1's line, removed when the visit is over (only while it
  // still points at this line).
  void RemoveLink();

 private:
  std::string OpenCom1(const BbsDirectory& bbs);

  Fd callerEnd_, callerKeys_;
  bool socket_ = false;
  Fd hold_;  // com1: a slave descriptor that keeps the line up while the program opens and closes it
  std::string link_, linkTarget_;
};

// The line to add to horavel.cfg when it names no device for COM1.
inline constexpr const char* kSuggestedCom1Line = "com1 ./com1.pty";

}  // namespace horavel::host
