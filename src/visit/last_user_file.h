// Where the host's last-user file is for this visit, and which layout its
// caller record is read in.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "data/caller_record.h"
#include "visit/bank_config.h"
#include "visit/command_tail.h"

namespace horavel {

// The callerfile setting's stand-in for the task number.
inline constexpr const char* kTaskNumberMark = "%t";

// The path of the last-user file, or the reason there is none. Without a
// callerfile setting: the lastuser directory followed by lastuser.bbs, or
// lastusNN.bbs with /T. With one: that path, each %t replaced by the task's
// two characters in lower case, as the UNIX build names its node folders.
struct LastUserPath {
  std::string path;
  std::string problem;  // set when the path cannot be made
};
LastUserPath LastUserPathFor(const BankConfig& config, const CommandTail& tail);
// The same for a task number alone (none: no /T).
LastUserPath LastUserPathFor(const BankConfig& config, const std::optional<std::string>& taskNumber);

// The layout `file` is read in, or the log line that refuses it. A caller
// must never reach the President's functions because his record was read in
// the wrong layout: with callerrecord packed a record that is plainly the
// UNIX build's is refused, with callerrecord unix one that is not; without
// the key the file's own shape decides.
std::variant<CallerLayout, std::string> ChooseCallerLayout(const BankConfig& config, const CallerFile& file,
                                                           const std::string& path);

}  // namespace horavel
