// A whole visit on two real terminals: the caller's, at the far end of the
// serial line, and the operator's console with the program on it. How the
// two are started is decided here alone.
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
  // The BBS directory holds horavel.cfg; the visit writes the caller's
  // last-user record there and adds the com1 line for his line to the
  // configuration. The caller's terminal shows UTF-8, so frames read as
  // frames.
  TmuxVisit(const TmuxServer& server, const BuiltPrograms& programs, const std::filesystem::path& bbs,
            const OnlineCaller& caller);

  const TmuxPane& Caller() const { return *caller_; }
  const TmuxPane& Operator() const { return *operator_; }
  // The program's exit status once the visit is over.
  std::optional<int> WaitForEnd() const { return operator_->WaitForExit(); }

  // The prompt of the operator's shell (F6).
  static constexpr const char* kShellPrompt = "operator-shell$";

 private:
  std::optional<TmuxPane> caller_;
  std::optional<TmuxPane> operator_;
};

}  // namespace horavel
