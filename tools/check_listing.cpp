/*
 * Lays patron records out as text in two passes: the first makes the names printable and finds the
 * widest, the second builds the rows to that width. Padding is counted in screen columns rather
 * than bytes, so a name with UTF-8 letters still lines up.
 */
#include "check_listing.h"

#include <algorithm>

#include "check_text.h"

namespace horavel::check {

namespace {

// Wide enough for any 32-bit balance, -2147483648 included.
constexpr std::size_t kBalanceColumns = 11;
constexpr std::size_t kNumberColumns = 5;

std::string Right(const std::string& text, std::size_t columns) {
  // Text that is too wide comes back whole and pushes the row out. The comparison also keeps the
  // unsigned subtraction from wrapping round.
  std::size_t used = Columns(text);
  return used >= columns ? text : std::string(columns - used, ' ') + text;
}

std::string Left(const std::string& text, std::size_t columns) {
  std::size_t used = Columns(text);
  return used >= columns ? text : text + std::string(columns - used, ' ');
}

// lastVisit holds a date only after a login: MM-DD-YYYY.
bool IsDate(const std::string& text) {
  if (text.size() != PatronRecord::kDateWidth) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 2 || i == 5;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> PatronTable(const std::vector<PatronRecord>& records, bool utf8) {
  std::vector<std::string> names;
  // The heading "Name" takes 4 columns, so the column is never narrower, even without records.
  std::size_t nameColumns = 4;
  for (const PatronRecord& record : records) {
    names.push_back(SafeName(record.name, utf8));
    nameColumns = std::max(nameColumns, Columns(names.back()));
  }
  std::vector<std::string> lines;
  lines.push_back(Right("No.", kNumberColumns) + "  " + Left("Name", nameColumns) + "  " +
                  Right("DeveVove", kBalanceColumns) + "  " + Right("DiroRavo", kBalanceColumns) +
                  "  Frozen  Last visit");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const PatronRecord& r = records[i];
    std::string line = Right(std::to_string(i + 1), kNumberColumns) + "  " + Left(names[i], nameColumns) + "  " +
                       Right(std::to_string(r.timeBalance), kBalanceColumns) + "  " +
                       Right(std::to_string(r.byteBalance), kBalanceColumns) + "  " +
                       Left(r.lastVisit == kFrozenMark ? "yes" : "", 6);
    if (IsDate(r.lastVisit)) line += "  " + r.lastVisit;
    // A row with neither frozen mark nor date would end in padding. The search always finds
    // something, since the row number is never blank.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace horavel::check
