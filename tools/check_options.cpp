/*
 * Turns the command line into Options and holds the help text. The arguments are walked once from
 * left to right, an option with a value also taking the argument after it, and the first mistake
 * ends the walk with a message.
 */
#include "check_options.h"

#include <charconv>

namespace horavel::check {

namespace {

// The longest wait for the lock that makes sense: a node holds it for
// milliseconds, and gives up on it itself after five seconds.
constexpr int kLongestWaitSeconds = 60;

}  // namespace

// Options are set as they are met, so after a false return the earlier ones have already changed.
// When one is repeated, the last value stands.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moving i on makes the outer loop skip the value. The value may look like an option: "--dir
    // --list" names a directory called --list.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a wrong argument after --help is still an error.
      options.help = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--repair") {
      options.repair = true;
    } else if (arg == "--utf8") {
      options.utf8 = true;
    } else if (arg == "--dir") {
      if (!value(options.dir)) return false;
      if (options.dir.empty()) {
        error = "--dir needs a directory";
        return false;
      }
    } else if (arg == "--wait") {
      std::string text;
      if (!value(text)) return false;
      // from_chars stops at the first character that does not fit, so the end is compared too:
      // "5s" reads as 5 but stops at the s. "-1" reads whole and fails the range, and an empty
      // text fails outright. The upper bound also keeps the product below at 60000 or less.
      int seconds = -1;
      auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      if (failed != std::errc{} || end != text.data() + text.size() || seconds < 0 || seconds > kLongestWaitSeconds) {
        error = "--wait takes whole seconds from 0 to " + std::to_string(kLongestWaitSeconds) + ", not " + text;
        return false;
      }
      options.waitMs = seconds * 1000;
    } else {
      error = "unknown argument " + arg;
      return false;
    }
  }
  return true;
}

// The default of 5 seconds repeats Options::waitMs, and the exit statuses repeat the Status
// values, so a change to either belongs here as well.
std::string HelpText() {
  return "usage: horavel-check [--dir DIR] [--list] [--repair] [--utf8] [--wait SECONDS]\n"
         "\n"
         "Checks the bank's files horavel.usr and horavel.hdr in a BBS directory: the\n"
         "count against the whole records, a partial record at the end, records left\n"
         "marked DELETEME, a leftover horavel.$$$, two accounts with one name, names\n"
         "with control bytes. Each fault is one line.\n"
         "\n"
         "  --dir DIR       the BBS directory (default: the current one)\n"
         "  --list          list the patrons: number, name, DeveVove and DiroRavo\n"
         "                  balances, frozen mark, last visit\n"
         "  --repair        under the nodes' lock, set right the count, a partial record\n"
         "                  (its bytes kept in horavel.usr.partial.N), records marked\n"
         "                  DELETEME (kept in horavel.usr.removed.N) and a leftover\n"
         "                  horavel.$$$; two accounts with one name and names with\n"
         "                  control bytes are only reported\n"
         "  --utf8          show a name's code page 437 letters in UTF-8 (else as \\xNN)\n"
         "  --wait SECONDS  how long the repair waits for a node's lock (default 5)\n"
         "  --help          this text\n"
         "\n"
         "Exit status:\n"
         "  0  the files are sound\n"
         "  1  faults were found and at least one is still there\n"
         "  2  faults were found and the repair set every one of them right\n"
         "  3  the files could not be checked, there was nothing to check (no\n"
         "     horavel.cfg, horavel.usr or horavel.hdr), or the command line was wrong\n";
}

}  // namespace horavel::check
