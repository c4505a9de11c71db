// The command line of horavel-check.
#pragma once

#include <string>
#include <vector>

namespace horavel::check {

// What the exit status says about the bank's files.
enum Status : int {
  kSound = 0,        // nothing wrong
  kFaultsLeft = 1,   // faults found, and at least one of them is still there
  kAllRepaired = 2,  // faults found, and the repair set every one of them right
  kNotChecked = 3,   // the files could not be checked, or the command line was wrong
};

struct Options {
  std::string dir = ".";
  bool list = false;
  bool repair = false;
  bool utf8 = false;   // names shown with code page 437's letters in UTF-8
  int waitMs = 5000;   // how long the repair waits for a node's lock
  bool help = false;
};

// False, with a message in `error`, when the arguments make no sense.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

std::string HelpText();

}  // namespace horavel::check
