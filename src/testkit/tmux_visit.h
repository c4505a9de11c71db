// A whole visit on two real terminals: the operator's console, where the
// host stand-in plays the BBS and starts the program on COM1, and the
// caller's terminal on the caller's end of that line. How the two are
// started is decided here alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "testkit/tmux_session.h"

namespace horavel {

// Where the built programs are: the door and the tools beside it.
struct BuiltPrograms {
  std::string horavel;
  std::string toolsDir;
};

// The caller the BBS hands over, as its last-user record holds him (an ANSI
// caller).
struct OnlineCaller {
  std::string name;
  int minutes = 60;
  int privilege = 5;
};

class TmuxVisit {
 public:
  // The BBS directory holds horavel.cfg; the visit adds the com1 line to it,
  // and the host writes the caller's last-user record there. The caller's
  // terminal shows UTF-8, so frames read as frames.
  TmuxVisit(const TmuxServer& server, const BuiltPrograms& programs, const std::filesystem::path& bbs,
            const OnlineCaller& caller);

  const TmuxPane& Caller() const { return *caller_; }
  const TmuxPane& Operator() const { return *operator_; }
  // The host's exit status, the program's, once the visit is over and the
  // host has reported it.
  std::optional<int> WaitForEnd() const { return operator_->WaitForExit(); }

  // The prompt of the operator's shell (F6).
  static constexpr const char* kShellPrompt = "operator-shell$";

 private:
  std::optional<TmuxPane> caller_;
  std::optional<TmuxPane> operator_;
};

}  // namespace horavel
