// horavel-check: checks the bank's files horavel.usr and horavel.hdr in a BBS
// directory, lists the patrons, and repairs what it can under the nodes'
// lock. Run it with --help for the options and the exit statuses.
#include <iostream>
#include <string>
#include <vector>

#include "check_options.h"
#include "check_run.h"

int main(int argc, char** argv) {
  using namespace horavel::check;
  Options options;
  std::string error;
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::cerr << "horavel-check: " << error << "\n\n" << HelpText();
    return kNotChecked;
  }
  if (options.help) {
    std::cout << HelpText();
    return kSound;
  }
  return RunCheck(options, std::cout, std::cerr);
}
