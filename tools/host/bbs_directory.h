// The BBS directory as the host sees it: the settings of horavel.cfg that
// tell where the host's own files are, the caller's last-user record, and
// what a visit left in the bank's files and the log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/caller_record.h"
#include "data/patron_record.h"
#include "host_options.h"
#include "visit/bank_config.h"

namespace horavel::host {

// Where the host leaves the caller's record for the visit, and in which
// layout.
struct CallerFilePlace {
  std::string name;  // from the BBS directory, or absolute; empty when none can be named
  CallerLayout layout = CallerLayout::kPacked;
  // The UNIX build makes its node's folder; the DOS host's lastuser folder
  // must be there already.
  bool makeFolder = false;
};

class BbsDirectory {
 public:
  explicit BbsDirectory(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Reads horavel.cfg by the program's own rules; false when it is missing
  // or unreadable (the settings then stay empty, as the program would not
  // get past them either).
  bool ReadConfig();
  const BankConfig& Config() const { return config_; }
  bool HasConfig() const { return hasConfig_; }
  const std::filesystem::path& Dir() const { return dir_; }

  // A path from horavel.cfg, taken from the BBS directory as the program takes it.
  std::filesystem::path Resolve(const std::string& path) const;
  // The last-user file, found as the program finds it (callerfile, or the
  // lastuser setting put in front of its name unchanged); empty when the
  // settings cannot name one for `task`.
  std::string LastUserName(const std::string& task) const;
  // The DOS host's file is where the program looks for it; the UNIX
  // build's is its own node/NN/lastus.bbs, whatever horavel.cfg says.
  CallerFilePlace CallerFileOf(HostKind host, const std::string& task) const;
  // True when the program, given /T`task`, opens the file at `place`.
  bool ProgramFinds(const CallerFilePlace& place, const std::string& task) const;

  // Writes a fresh record over the last-user file; the error text, empty when it worked.
  std::string WriteCaller(const CallerFilePlace& place, const CallerRecord& record) const;
  std::optional<CallerRecord> ReadCaller(const CallerFilePlace& place) const;

  // The first account in horavel.usr with all 36 bytes of `name`, and its number.
  std::optional<std::pair<int, PatronRecord>> FindPatron(const std::string& name) const;

  // The log's length now, and the lines added since; without a log setting
  // there are none.
  void MarkLog();
  std::vector<std::string> LogLinesSinceMark() const;

 private:
  std::filesystem::path dir_;
  BankConfig config_;
  bool hasConfig_ = false;
  std::uintmax_t logMark_ = 0;
};

}  // namespace horavel::host
