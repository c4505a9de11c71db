#include "testkit/tmux_visit.h"

#include <fstream>

namespace horavel {

TmuxVisit::TmuxVisit(const TmuxServer& server, const BuiltPrograms& programs, const std::filesystem::path& bbs,
                     const OnlineCaller& caller) {
  // The host links the program's line where the com1 key says, and the
  // caller's own end of it at a second path.
  const std::string line = (bbs / "com1-line").string(), callerEnd = (bbs / "caller-line").string();
  {
    std::ofstream config(bbs / "horavel.cfg", std::ios::binary | std::ios::app);
    config << "com1 " << line << "\r\n";
  }
  // The host plays the BBS on the operator's terminal: it writes the
  // caller's last-user record, starts the program there and reports what the
  // visit left. The operator's shell is a plain sh with a prompt of its own,
  // so that a test sees where the shell starts and ends.
  operator_.emplace(server, "operator",
                    std::vector<std::string>{programs.toolsDir + "/horavel-host", "--name", caller.name, "--minutes",
                                             std::to_string(caller.minutes), "--privilege",
                                             std::to_string(caller.privilege), "--ansi", "--dir", bbs.string(),
                                             "--program", programs.horavel, "--line", "com1", "--caller",
                                             "link=" + callerEnd},
                    bbs.string(),
                    std::vector<std::pair<std::string, std::string>>{
                        {"SHELL", "/bin/sh"}, {"PS1", std::string(kShellPrompt) + " "}, {"ENV", ""}});
  // The caller comes once the host has said where his line is.
  EXPECT_TRUE(operator_->WaitFor("horavel-host: the caller's line is"));
  caller_.emplace(server, "caller",
                  std::vector<std::string>{programs.toolsDir + "/horavel-ptyline", "--utf8", "--open", callerEnd},
                  bbs.string());
}

}  // namespace horavel
