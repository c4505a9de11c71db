/*
 * Builds the last-user file's path from the configuration and the task number, then settles the
 * layout in which the record found there is read. The layout choice needs a CallerFile already
 * read, so the path comes first. A refusal comes back as text, beside an empty path or in place of
 * the layout, and no file is opened here.
 */
#include "visit/last_user_file.h"

#include <algorithm>
#include <cctype>

namespace horavel {

namespace {

// The task number goes into a folder's name: only letters and digits, so
// that no tail can lead the path elsewhere.
bool PathSafeTask(const std::string& task) {
  return !task.empty() && std::all_of(task.begin(), task.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
}

std::string LowerCasedAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Shape(const CallerFile& file) {
  return std::to_string(file.length) + " bytes, length byte " +
         std::to_string(file.head[CallerRecord::kUnixLengthByteOffset]);
}

}  // namespace

LastUserPath LastUserPathFor(const BankConfig& config, const std::optional<std::string>& taskNumber) {
  if (config.callerfile.empty()) {
    return {config.lastuser + (taskNumber ? "lastus" + *taskNumber + ".bbs" : std::string("lastuser.bbs")), {}};
  }
  std::string path = config.callerfile;
  std::size_t at = path.find(kTaskNumberMark);
  if (at == std::string::npos) return {path, {}};
  if (!taskNumber || taskNumber->empty()) {
    return {{}, "The callerfile line of horavel.cfg (" + config.callerfile +
                    ") holds %t, but the command line gives no /T task number."};
  }
  if (!PathSafeTask(*taskNumber)) {
    return {{}, "The task number /T" + *taskNumber + " cannot stand in a path: only letters and digits can."};
  }
  std::string task = LowerCasedAscii(*taskNumber);
  // With task "0A", "node%t/x%t" becomes "node0a/x0a". The 2 is the length of kTaskNumberMark and
  // must change with it; the search resumes behind the inserted text.
  for (; at != std::string::npos; at = path.find(kTaskNumberMark, at + task.size())) path.replace(at, 2, task);
  return {path, {}};
}

LastUserPath LastUserPathFor(const BankConfig& config, const CommandTail& tail) {
  // hasTask keeps an empty task number apart from no /T: without a callerfile setting the first
  // would give lastus.bbs, the second lastuser.bbs.
  return LastUserPathFor(config, tail.hasTask ? std::optional(tail.taskNumber) : std::nullopt);
}

std::variant<CallerLayout, std::string> ChooseCallerLayout(const BankConfig& config, const CallerFile& file,
                                                           const std::string& path) {
  bool unixShape = file.PlainlyUnix();
  // Without the callerrecord key there is no refusal: whatever is not plainly the UNIX build's is
  // read as packed.
  if (!config.callerLayout) return unixShape ? CallerLayout::kUnix : CallerLayout::kPacked;
  if (*config.callerLayout == CallerLayout::kPacked && unixShape) {
    return path + " holds the UNIX build's caller record (" + Shape(file) +
           "), but horavel.cfg says callerrecord packed.";
  }
  if (*config.callerLayout == CallerLayout::kUnix && !unixShape) {
    return path + " is not the UNIX build's caller record (" + Shape(file) +
           "), but horavel.cfg says callerrecord unix.";
  }
  return *config.callerLayout;
}

}  // namespace horavel
