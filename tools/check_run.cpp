/*
 * Runs one check of a bank directory and turns the result into printed lines and an exit status.
 * RunCheck first turns away a path that is no bank directory, then checks the files without the
 * lock. That first result only decides the way on: CheckOnly reports it and changes nothing, while
 * Repair takes the lock and checks afresh, since a node may have written in between. After the
 * repair a further check, not the repair's own account, settles the status.
 */
#include "check_run.h"

#include <algorithm>
#include <filesystem>

#include "check_listing.h"
#include "check_text.h"
#include "data/bank_files_repair.h"
#include "platform/clock.h"
#include "platform/program_end.h"

namespace horavel::check {

namespace {

// False when there are no findings, so a sound bank never enters Repair.
bool AnyRepairable(const BankFilesCheck& check) {
  return std::any_of(check.findings.begin(), check.findings.end(),
                     [](const BankFinding& f) { return Repairable(f.fault); });
}

void PrintList(const BankFilesCheck& check, const Options& options, std::ostream& out) {
  for (const std::string& line : PatronTable(check.records, options.utf8)) out << line << '\n';
}

// The check's report: the files, the list when asked for, one line per fault.
void PrintCheck(const BankFilesCheck& check, const Options& options, std::ostream& out) {
  out << FilesLine(check) << '\n';
  if (options.list) PrintList(check, options, out);
  for (const BankFinding& finding : check.findings) out << "FAULT: " << FindingText(finding, check, options.utf8) << '\n';
}

std::string Plural(std::size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

void PrintOutcomes(const std::vector<RepairOutcome>& outcomes, const BankFilesCheck& found, const Options& options,
                   std::ostream& out) {
  for (const RepairOutcome& o : outcomes) {
    // The finding is worded against the check it came from, so its record number is the one from
    // before the repair.
    const std::string text = FindingText(o.finding, found, options.utf8);
    if (o.repaired) {
      out << "REPAIRED: " << text;
      if (!o.keptIn.empty()) out << " (the bytes taken out are kept in " << o.keptIn << ")";
    } else if (!Repairable(o.finding.fault)) {
      // Faults outside the repair's reach are sorted out first, so a failure number is printed
      // only where a repair could have been made.
      out << "LEFT: " << text << " (for the President to decide)";
    } else {
      out << "NOT REPAIRED: " << text << " (the repair failed: " << FailureText(o.failure) << ")";
    }
    out << '\n';
  }
}

int CheckOnly(const BankFilesCheck& check, const Options& options, std::ostream& out) {
  PrintCheck(check, options, out);
  if (check.Sound()) {
    out << "Sound.\n";
    return kSound;
  }
  out << Plural(check.findings.size(), "fault") << " found";
  // With the repair option set, faults get here only when RunCheck found none repairable; Repair
  // itself calls this just for a sound result.
  if (options.repair) {
    out << ", none of them for the repair.\n";
  } else if (AnyRepairable(check)) {
    out << "; --repair sets right the ones it can.\n";
  } else {
    out << ".\n";
  }
  return kFaultsLeft;
}

int Repair(const Options& options, PosixFiles& files, std::ostream& out, std::ostream& err) {
  // These locals are destroyed in reverse order, so the lock goes first, while the store it was
  // built on still exists.
  ErrorTrap trap;
  SystemClock clock;
  ActivityLog log(files, clock, trap);
  PatronStore patrons(files, trap, log);
  patrons.SetLockWait(options.waitMs);
  PatronLock lock(patrons);
  if (!lock.Held()) {
    BankFilesCheck check = CheckBankFiles(files);
    PrintCheck(check, options, out);
    out << "A node is busy: the lock on " << kPatronLockName << " could not be had within "
        << options.waitMs / 1000 << " seconds. Nothing was changed.\n";
    return check.Sound() ? kSound : kFaultsLeft;
  }
  // From here on no node changes the files: what this check finds is what
  // the repair works on.
  trap.SetLogWriter([&](std::string_view) {
    err << "horavel-check: a file operation failed: " << FailureText(trap.LastFailure()) << '\n';
  });
  BankFilesCheck found = CheckBankFiles(files);
  // Tested before Sound(), so files that could not be read end as kNotChecked.
  if (found.failure != 0) {
    err << "horavel-check: " << kPatronFileName << " cannot be read (" << FailureText(found.failure)
        << "): nothing was checked\n";
    return kNotChecked;
  }
  if (found.Sound()) {
    // A node set the files right between the first look and the lock.
    return CheckOnly(found, options, out);
  }
  out << FilesLine(found) << '\n';
  std::vector<RepairOutcome> outcomes;
  try {
    outcomes = RepairBankFiles(patrons, lock, files, found);
  } catch (const ProgramEnd&) {
    // After this throw `outcomes` is still empty: no line per fault is printed, and the check
    // below alone tells what state the files are in.
    err << "horavel-check: too many file operations failed; the repair stopped\n";
  }
  PrintOutcomes(outcomes, found, options, out);
  // The lock is still in scope here, and the list below shows the records as the repair left them.
  BankFilesCheck after = CheckBankFiles(files);
  if (options.list) PrintList(after, options, out);
  if (after.Sound()) {
    out << "Checked again: sound.\n";
    return kAllRepaired;
  }
  // Numbered as the records stand now: a removal moves the ones behind it.
  out << "Checked again: " << Plural(after.findings.size(), "fault") << " left:\n";
  for (const BankFinding& finding : after.findings)
    out << "FAULT: " << FindingText(finding, after, options.utf8) << '\n';
  return kFaultsLeft;
}

// A directory with none of the bank's files and no horavel.cfg is no BBS
// directory: most likely the wrong one was given, and "sound" would mislead.
bool HoldsABank(const std::filesystem::path& dir) {
  for (const char* name : {"horavel.cfg", kPatronFileName, kCountFileName, kTempPatronFileName}) {
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link with one of these names
    // counts. A name that cannot be examined counts as absent and throws nothing.
    if (std::filesystem::exists(std::filesystem::symlink_status(dir / name, ec))) return true;
  }
  return false;
}

}  // namespace

int RunCheck(const Options& options, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!std::filesystem::is_directory(options.dir, ec)) {
    err << "horavel-check: " << options.dir << " is no directory\n";
    return kNotChecked;
  }
  if (!HoldsABank(options.dir)) {
    // Spells out the default "." as a full path for the message; if that fails, the path is shown
    // as given.
    std::filesystem::path named = std::filesystem::canonical(options.dir, ec);
    if (ec) named = options.dir;
    err << "horavel-check: nothing to check in " << named.string() << ": no horavel.cfg, " << kPatronFileName
        << " or " << kCountFileName << " there\n";
    return kNotChecked;
  }
  PosixFiles files(options.dir);
  BankFilesCheck check = CheckBankFiles(files);
  if (check.failure != 0) {
    err << "horavel-check: " << kPatronFileName << " cannot be read (" << FailureText(check.failure)
        << "): nothing was checked\n";
    return kNotChecked;
  }
  if (!options.repair || !AnyRepairable(check)) return CheckOnly(check, options, out);
  return Repair(options, files, out, err);
}

}  // namespace horavel::check
