#include "testkit/tmux_visit.h"

#include <fstream>

namespace horavel {

namespace {

// The record the host BBS leaves for the program, written by the host's
// record tool.
void WriteLastUser(const BuiltPrograms& programs, const std::filesystem::path& bbs, const OnlineCaller& caller) {
  CommandResult written =
      RunCommand({programs.toolsDir + "/horavel-lastuser", "write", (bbs / "lastuser.bbs").string(), "--name",
                  caller.name, "--minutes", std::to_string(caller.minutes), "--ansi", "--privilege",
                  std::to_string(caller.privilege)});
  EXPECT_EQ(written.status, 0) << written.output;
}

}  // namespace

TmuxVisit::TmuxVisit(const TmuxServer& server, const BuiltPrograms& programs, const std::filesystem::path& bbs,
                     const OnlineCaller& caller) {
  WriteLastUser(programs, bbs, caller);
  const std::string line = (bbs / "com1-line").string();
  {
    std::ofstream config(bbs / "horavel.cfg", std::ios::binary | std::ios::app);
    config << "com1 " << line << "\r\n";
  }
  // The caller's line exists once the stand-in has said where it is.
  caller_.emplace(server, "caller",
                  std::vector<std::string>{programs.toolsDir + "/horavel-ptyline", "--utf8", "--link", line},
                  bbs.string());
  EXPECT_TRUE(caller_->WaitFor("horavel-ptyline: the line is"));
  // The operator's shell is a plain sh with a prompt of its own, so that a
  // test sees where the shell starts and ends.
  operator_.emplace(server, "operator", std::vector<std::string>{programs.horavel, "/COM1"}, bbs.string(),
                    std::vector<std::pair<std::string, std::string>>{
                        {"SHELL", "/bin/sh"}, {"PS1", std::string(kShellPrompt) + " "}, {"ENV", ""}});
}

}  // namespace horavel
