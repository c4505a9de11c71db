/*
 * Turns the results of a check of the bank's files into text for a person to read. FilesLine sums
 * up both files in one line. FindingText words a single finding, taking name and record number
 * from the finding but counts and lengths from the check, so its two arguments must come from the
 * same check. Names are printed through SafeName, failed reads through FailureText. Nothing here
 * opens a file or keeps state.
 */
#include "check_text.h"

#include <cstdio>

#include "data/patron_store.h"
#include "platform/cp437.h"

namespace horavel::check {

namespace {

// Five bytes just hold the result: backslash, x, two digits and the closing NUL. Byte 7 gives
// \x07.
std::string Hex(unsigned char byte) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

std::string Record(const BankFinding& finding, bool utf8) {
  return "record " + std::to_string(finding.record) + " " + SafeName(finding.name, utf8);
}

}  // namespace

std::string SafeName(const std::string& name, bool utf8) {
  // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the name shows
  // as an empty pair of quotes. Only blanks are cut; a NUL at the end stays and shows as \x00.
  std::string trimmed = name.substr(0, name.find_last_not_of(' ') + 1);
  std::string out = "\"";
  for (char c : trimmed) {
    // Where char is signed, a byte such as 0x81 is negative; without the cast it would be taken
    // for a control byte and never reach the code page 437 branch.
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 32 || b == 127) {
      out += Hex(b);
    } else if (b >= 128) {
      if (utf8) {
        cp437::AppendUtf8(out, b);
      } else {
        out += Hex(b);
      }
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (char c : text) {
    // Continuation bytes of UTF-8 share their character's column.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

std::string FailureText(int failure) {
  // The repair only ever meets a taken name when every side file name is.
  if (failure == failure::kFileAlreadyExists) return "every side file name is taken";
  // Unqualified, this call would find the function it stands in and recurse without end.
  return horavel::FailureText(failure);
}

std::string FilesLine(const BankFilesCheck& check) {
  std::string line = kPatronFileName;
  if (check.usrLength == 0) {
    line += ": empty or missing";
  } else {
    line += ": " + std::to_string(check.wholeRecords) + " whole records (" + std::to_string(check.usrLength) +
            " bytes)";
  }
  line += std::string("; ") + kCountFileName + ": ";
  // The order of these tests matters: the count means something only when the read worked, the
  // file is there and it holds at least two bytes.
  if (check.countFailure != 0) {
    line += "cannot be read (" + FailureText(check.countFailure) + ")";
  } else if (!check.countPresent) {
    line += "missing";
  } else if (check.countLength < 2) {
    line += std::to_string(check.countLength) + " bytes, no count";
  } else {
    line += "count " + std::to_string(check.count);
  }
  return line;
}

std::string FindingText(const BankFinding& finding, const BankFilesCheck& check, bool utf8) {
  const std::string records = std::to_string(check.expectedCount);
  const std::string count = std::to_string(check.count);
  switch (finding.fault) {
    case BankFault::kCountMissing:
      return std::string(kCountFileName) + " is missing while " + kPatronFileName + " holds " + records + " records";
    case BankFault::kCountUnreadable:
      if (check.countFailure != 0)
        return std::string(kCountFileName) + " cannot be read (" + FailureText(check.countFailure) + ")";
      return std::string(kCountFileName) + " holds " + std::to_string(check.countLength) +
             " byte, not a two-byte count";
    case BankFault::kCountTooSmall:
    case BankFault::kCountTooLarge:
      return std::string("count too ") + (finding.fault == BankFault::kCountTooSmall ? "small" : "large") + ": " +
             kCountFileName + " says " + count + ", " + kPatronFileName + " holds " + records + " whole records";
    // The remainder is what follows the last whole record: with records of 66 bytes, a file of 800
    // bytes has 12 whole records and 8 bytes after record 12.
    case BankFault::kPartialRecord:
      return "partial record at the end of " + std::string(kPatronFileName) + ": " +
             std::to_string(check.usrLength % PatronRecord::kSize) + " bytes after record " +
             std::to_string(check.wholeRecords);
    case BankFault::kPastLastNumber:
      return std::string(kPatronFileName) + " holds " + std::to_string(check.wholeRecords) +
             " whole records: no record number reaches those past " + std::to_string(kMostPatrons);
    case BankFault::kMarkedForRemoval:
      // A name that is exactly the padded mark is a record already marked; one that differs from
      // it is still an account's own name, so that message shows it.
      if (PatronRecord::Padded(kDeleteMark, PatronRecord::kNameWidth) == finding.name)
        return "record " + std::to_string(finding.record) + ": marked DELETEME by a kill that did not finish";
      return Record(finding, utf8) + ": the name holds DELETEME, so the next kill removes this account";
    case BankFault::kLeftoverCopy:
      return std::string(kTempPatronFileName) + " is left over from a kill that did not finish";
    case BankFault::kSameName:
      return Record(finding, utf8) + ": the same name as record " + std::to_string(finding.firstRecord) +
             ", and login finds only record " + std::to_string(finding.firstRecord);
    case BankFault::kControlBytes: return Record(finding, utf8) + ": the name holds control bytes";
  }
  return {};
}

}  // namespace horavel::check
