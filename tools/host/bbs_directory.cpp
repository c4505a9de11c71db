/*
 * Gives the host its view of the files in one BBS directory. ReadConfig comes first, since the
 * last-user path and the log's path are taken from the settings it stores; until then those
 * settings are empty. For a visit, CallerFileOf picks the place and WriteCaller fills it, and
 * ReadCaller and FindPatron read back what is on disk. MarkLog before the visit and
 * LogLinesSinceMark after it share logMark_, a byte offset into the log.
 */
#include "bbs_directory.h"

#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include "data/patron_store.h"
#include "platform/files.h"
#include "visit/last_user_file.h"

namespace horavel::host {

namespace {

// An empty file gives an empty string, not nullopt, so callers can tell it from one that does not
// open. Binary mode keeps the bytes as they are, which FindPatron's record offsets and the log
// mark depend on.
std::optional<std::string> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

bool BbsDirectory::ReadConfig() {
  std::error_code error;
  // The error_code form makes a missing file or a failed lookup a plain false instead of an
  // exception. On either false return the earlier settings stay untouched.
  if (!std::filesystem::is_regular_file(dir_ / kConfigFileName, error)) return false;
  std::optional<std::string> text = ReadAll(dir_ / kConfigFileName);
  if (!text) return false;
  config_ = ParseConfiguration(*text);
  hasConfig_ = true;
  return true;
}

std::filesystem::path BbsDirectory::Resolve(const std::string& path) const {
  std::filesystem::path p(path);
  return p.is_absolute() ? p : dir_ / p;
}

std::string BbsDirectory::LastUserName(const std::string& task) const {
  // An empty task is passed on as no task at all, not as a task with an empty name.
  return LastUserPathFor(config_, task.empty() ? std::nullopt : std::optional(task)).path;
}

CallerFilePlace BbsDirectory::CallerFileOf(HostKind host, const std::string& task) const {
  if (host == HostKind::kUnix) return {"node/" + task + "/lastus.bbs", CallerLayout::kUnix, true};
  return {LastUserName(task), CallerLayout::kPacked, false};
}

bool BbsDirectory::ProgramFinds(const CallerFilePlace& place, const std::string& task) const {
  std::string looked = LastUserName(task);
  // An empty name must stop here: Resolve would turn it into the BBS directory itself, and two
  // empty names would then count as a match.
  if (looked.empty() || place.name.empty()) return false;
  // The folders need not be there yet.
  auto normal = [this](const std::string& name) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(Resolve(name), error);
    // weakly_canonical follows links in the part of the path that exists, so two spellings of one
    // file compare equal, as node/5/lastus.bbs and node/../node/5/lastus.bbs do. If it fails, the
    // path is tidied by its text alone.
    return error ? Resolve(name).lexically_normal() : path;
  };
  return normal(looked) == normal(place.name);
}

std::string BbsDirectory::WriteCaller(const CallerFilePlace& place, const CallerRecord& record) const {
  std::filesystem::path path = Resolve(place.name);
  std::error_code error;
  if (place.makeFolder && !std::filesystem::is_directory(path.parent_path(), error)) {
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return "cannot make the node's folder " + path.parent_path().string() + ": " + error.message();
  }
  // A fresh file, as the host leaves it for each caller: nothing of an
  // earlier, longer one stays behind the record.
  std::filesystem::remove(path, error);
  PosixFiles files(dir_.string());
  // The result of the removal is not looked at; this write decides success. The folder is tested
  // only after a failure, to choose the more helpful message.
  if (int failed = WriteCallerRecord(files, place.name, record); failed != 0) {
    if (!std::filesystem::is_directory(path.parent_path(), error))
      return "cannot write the last-user file " + path.string() +
             ": its directory is missing (the lastuser line of horavel.cfg names it)";
    return "cannot write the last-user file " + path.string() + " (failure " + std::to_string(failed) + ")";
  }
  return {};
}

std::optional<CallerRecord> BbsDirectory::ReadCaller(const CallerFilePlace& place) const {
  PosixFiles files(dir_.string());
  CallerFile file;
  // A nonzero result is a failure number; it is dropped here, so the caller learns only that there
  // is no record.
  if (ReadCallerFile(files, place.name, file) != 0) return std::nullopt;
  return file.As(place.layout);
}

std::optional<std::pair<int, PatronRecord>> BbsDirectory::FindPatron(const std::string& name) const {
  std::optional<std::string> bytes = ReadAll(dir_ / kPatronFileName);
  if (!bytes) return std::nullopt;
  std::string wanted = PatronRecord::Padded(name, PatronRecord::kNameWidth);
  auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  // The bound leaves out a partial record at the end, so Decode gets a full record each time.
  // Numbers count from 1: with 66-byte records, offset 132 is record 3.
  for (std::size_t at = 0; at + PatronRecord::kSize <= bytes->size(); at += PatronRecord::kSize) {
    PatronRecord record =
        PatronRecord::Decode(std::span<const std::uint8_t, PatronRecord::kSize>(data + at, PatronRecord::kSize));
    if (record.name == wanted) return std::pair{static_cast<int>(at / PatronRecord::kSize) + 1, record};
  }
  return std::nullopt;
}

void BbsDirectory::MarkLog() {
  // Zero is set first, so a log that does not exist yet counts as wholly new once the visit has
  // made it.
  logMark_ = 0;
  if (config_.log.empty()) return;
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(Resolve(config_.log), error);
  if (!error) logMark_ = size;
}

std::vector<std::string> BbsDirectory::LogLinesSinceMark() const {
  std::vector<std::string> lines;
  if (config_.log.empty()) return lines;
  std::optional<std::string> text = ReadAll(Resolve(config_.log));
  if (!text) return lines;
  // A log that shrank meanwhile was started again: all of it is new.
  std::string_view added(*text);
  // With the mark at 100 and 130 bytes now, the last 30 are read. The mark is not moved, so a
  // second call gives the same lines again, plus later ones.
  if (logMark_ <= added.size()) added.remove_prefix(static_cast<std::size_t>(logMark_));
  while (!added.empty()) {
    std::size_t end = added.find('\n');
    std::string_view line = added.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // A last line without a newline is kept too, while a newline at the very end adds no empty
    // line after it.
    if (end == std::string_view::npos) break;
    added.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace horavel::host
