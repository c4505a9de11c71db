/*
 * Plays one caller's visit to a small bank, with whatever faults a test arranges, and checks that
 * the files, the log and the text the caller read agree with each other. A Path gives the keys and
 * the expected result, an Outcome runs the visit as it is built, and Check then compares what is
 * left on disk. The balances in Bank() and in Paths() belong together. Check ends with a second
 * visit in the same directory, so it changes what it has checked.
 */
#include "testkit/sweep_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "platform/keyboard.h"
#include "platform/program_end.h"

namespace horavel::sweep {

namespace {

const std::vector<std::string> kConfig = {"newuserfile newuser.txt", "accountlimit 0", "maxdepositlimit 60",
                                          "maxwithdrawlimit 60",     "translimit 30"};

// The texts of the log's whole lines, each without its date, time and tag.
std::vector<std::string> WholeLogLines(const VisitHarness& h) {
  std::vector<std::string> texts;
  std::istringstream log(h.LogFile());
  std::string text;
  while (std::getline(log, text)) {
    if (log.eof()) break;  // no line end after it: cut short
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // A line of 27 characters or fewer gives an empty text, which matches no message.
    texts.push_back(text.size() > 27 ? text.substr(27) : std::string{});
  }
  return texts;
}

}  // namespace

const std::string kToday = "03-05-2026";

// Check finds these accounts by name and counts on Bob's 10 minutes and Cy's 20.
std::vector<PatronRecord> Bank() {
  return {VisitHarness::Patron("Ann Smith", 100, kToday), VisitHarness::Patron("Bob Jones", 10, kToday),
          VisitHarness::Patron("Cy Young", 20, kToday), VisitHarness::Patron("Pat Boss", 70, kToday)};
}

// The number after the ending is the caller's own balance at the end, so a freeze, edit or kill of
// Cy leaves Pat Boss at 70. Ann's withdrawal and transfer give 100 - 30 - 20 = 50, and Bob gets 10
// + 20 = 30.
const std::vector<Path>& Paths() {
  static const std::vector<Path> paths = {
      {"a new patron's add and deposit", "Dee New", 5, "xd10\rq", Ending::kKeys, 10},
      {"a deposit", "Ann Smith", 5, "d10\rq", Ending::kKeys, 110},
      {"a withdrawal", "Ann Smith", 5, "w20\rq", Ending::kKeys, 80},
      {"a withdrawal, then a transfer", "Ann Smith", 5, "w30\rtbob\ry20\rq", Ending::kKeys, 50, kExitNormal, true},
      {"a deposit, then the President's menu", "Pat Boss", 10, "d10\rpq", Ending::kKeys, 80},
      {"a freeze", "Pat Boss", 10, "pfcy\ryq", Ending::kKeys, 70},
      {"an edit", "Pat Boss", 10, "pecy\rya500\rxqxq", Ending::kKeys, 70},
      {"a kill", "Pat Boss", 10, "pkcy\ryq", Ending::kKeys, 70},
      // The two endings that write back only what was saved before them.
      {"a deposit, then the hidden return", "Ann Smith", 5, "d10\rr", Ending::kKeys, 100},
      {"a deposit, then F5", "Ann Smith", 5, "d10\r", Ending::kF5, 110},
      {"a deposit, then a hang-up", "Ann Smith", 5, "d10\r", Ending::kHangUp, 100, kExitCarrierLost},
      {"a withdrawal and a transfer, then a hang-up", "Ann Smith", 5, "w30\rtbob\ry20\r", Ending::kHangUp, 50,
       kExitCarrierLost, true},
  };
  return paths;
}

// GoogleTest finds this by its name and argument type, and shows a failing Path by its
// description.
void PrintTo(const Path& p, std::ostream* out) { *out << p.what; }

// GoogleTest takes no spaces or punctuation in a test's name: "a deposit, then F5" becomes
// "adepositthenF5". Two paths must therefore differ in their letters or digits.
std::string Name(const Path& p) {
  std::string name;
  for (const char* c = p.what; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name.push_back(*c);
  return name;
}

Outcome::Outcome(const Path& p, const std::function<void(VisitHarness&)>& arrange,
                 const std::vector<PatronRecord>& bank, const std::filesystem::path& dir)
    : h(dir.empty() ? VisitHarness::MakeScratchDirectory() : dir) {
  h.WriteConfig(kConfig);
  h.WriteFile("newuser.txt", "Welcome.\r\n");
  h.WriteCaller(p.caller, kMinutes, false, p.privilege);
  h.WritePatrons(bank);
  // Comes after the files are written and before the visit, so a test can alter anything set up so
  // far.
  arrange(h);
  h.line.Send(p.keys);
  if (p.ending == Ending::kF5) h.keyboard.Type(ExtendedKey(scan::kF5), 5000);
  if (p.ending == Ending::kHangUp) h.line.HangUp(5000);
  status = h.Run("/COM1");
  // The faults and the hang-up are meant for the visit above only; Check reads the files and runs
  // another visit on this same harness. A hang-up time of -1 is what a ScriptedLine starts with.
  h.files.CrashAt(0);
  h.files.ClearFailures();
  h.files.DropUnsyncedOnCrash(false);
  h.line.HangUp(-1);
}

// A message cut short by a failed write has no line end and does not count as logged.
bool Outcome::Logged(const std::string& part) const {
  auto logs = WholeLogLines(h);
  return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

bool Outcome::ToldOfAFailure() const {
  return Logged("Error #") || status == kExitTooManyFailures || status == kExitTrapFailed ||
         status == kExitFilesFailed;
}

void Check(Outcome& r, const Path& p, bool faultFree) {
  VisitHarness& h = r.h;
  const std::string usr = h.ReadFile("horavel.usr");
  EXPECT_EQ(usr.size() % PatronRecord::kSize, 0u) << "a partial record";
  auto records = h.ReadPatrons();
  std::map<std::string, int> names;
  std::map<std::string, PatronRecord> byName;
  for (const auto& rec : records) {
    // The count shows a doubled account, which byName would hide by keeping only the last record
    // of a name.
    ++names[rec.TrimmedName()];
    byName[rec.TrimmedName()] = rec;
  }
  const bool kill = std::string(p.what) == "a kill";
  for (const char* name : {"Ann Smith", "Bob Jones", "Pat Boss"}) EXPECT_EQ(names[name], 1) << name;
  if (kill) {
    // A kill that was stopped may leave Cy under his name, but never beside a DELETEME record as
    // well.
    EXPECT_LE(names["Cy Young"] + names["DELETEME"], 1);
  } else {
    EXPECT_EQ(names["Cy Young"], 1);
    EXPECT_EQ(names["DELETEME"], 0);
  }
  EXPECT_LE(names["Dee New"], 1);

  // The minutes: the caller's, his balance, and Bob's, who may get some.
  int before = kMinutes + 10;
  // A new patron is not in Bank(), so his sum starts from his minutes and Bob's 10 alone.
  for (const auto& rec : Bank())
    if (rec.TrimmedName() == p.caller) before += rec.timeBalance;
  const int own = byName.count(p.caller) ? byName[p.caller].timeBalance : 0;
  // Deposits, withdrawals and transfers only move minutes within this sum. Ann's withdrawal of 30
  // and transfer of 20 give kMinutes + 30, 50 and 30, which is the kMinutes + 10 + 100 she began
  // with.
  const int total = h.ReadCaller().MinutesLeft() + own + byName["Bob Jones"].timeBalance;
  // Holds after a crash too: minutes may then be counted twice, but not lost.
  EXPECT_GE(total, before) << "the caller is poorer";
  // When the log admits that an undo failed, the sum may be too high.
  const bool undoFailed = r.Logged("failed too") || r.Logged("could not be undone");
  if (!r.Crashed() && !undoFailed) {
    EXPECT_EQ(total, before) << "minutes made or lost with no word in the log:\n" << h.LogFile() << "host "
                             << h.ReadCaller().MinutesLeft() << ", account " << own;
  }
  // The path's exact results are due only when no fault was arranged; otherwise the visit may end
  // in another way, as long as the books agree.
  if (!r.Crashed() && faultFree) {
    EXPECT_EQ(r.status, p.status);
    EXPECT_EQ(own, p.balance);
    EXPECT_EQ(byName["Bob Jones"].timeBalance, p.transfers ? 30 : 10);
  }
  // A log line that could not be written whole is a failure the status tells.
  const std::string log = h.LogFile();
  if (!r.Crashed() && !log.empty() && log.back() != '\n') {
    EXPECT_TRUE(r.status == kExitTrapFailed || r.status == kExitTooManyFailures) << "a cut log line, status "
                                                                                 << r.status;
  }

  // What the log claims.
  if (r.Logged("Transferred 20 minutes to Bob Jones.")) {
    EXPECT_EQ(byName["Bob Jones"].timeBalance, 30);
  }
  if (r.Logged("Froze the account of Cy Young.")) {
    EXPECT_EQ(byName["Cy Young"].lastVisit, kFrozenMark);
  }
  if (r.Logged("Edited the account of Cy Young")) {
    EXPECT_EQ(byName["Cy Young"].timeBalance, 500);
  }
  if (r.Logged("Killed the account of Cy Young")) {
    // Only the name must be gone; a DELETEME record may still stand in its place.
    EXPECT_EQ(names["Cy Young"], 0);
  }
  // The leaving line gives what the host's record holds.
  const std::string willHave = "User will have ";
  for (const auto& text : WholeLogLines(h)) {
    if (!r.Crashed() && text.rfind(willHave, 0) == 0) {
      EXPECT_EQ(text, willHave + std::to_string(h.ReadCaller().MinutesLeft()) + " minutes left.");
    }
  }
  // A claim that all was undone is held to the exact sum, even after a crash.
  if (!undoFailed && (r.Logged("put back as it was") || r.Logged("moves are undone"))) {
    EXPECT_EQ(total, before);
  }

  // What the caller read.
  const std::string& sent = h.line.Sent();
  // `sent` refers to the line's own text, which the second visit adds to, so these checks come
  // before it.
  auto read = [&](const char* text) { return sent.find(text) != std::string::npos; };
  if (read("Account has been frozen.")) {
    EXPECT_EQ(byName["Cy Young"].lastVisit, kFrozenMark) << "told of a freeze that is not on disk";
  }
  if (read("; nothing was changed.")) {
    EXPECT_EQ(names["Cy Young"], 1) << "told that nothing changed";
    EXPECT_EQ(byName["Cy Young"].timeBalance, 20);
    EXPECT_EQ(byName["Cy Young"].lastVisit, kToday);
  }
  if (read("No time has been transferred from your account!") || read("nothing was transferred.")) {
    EXPECT_EQ(byName["Bob Jones"].timeBalance, 10) << "told that nothing was transferred";
  }
  if (read("Sorry, the bank cannot open your account just now.")) {
    EXPECT_EQ(byName["Dee New"].timeBalance, 0) << "told that his account was not opened";
    EXPECT_EQ(h.ReadCaller().MinutesLeft(), kMinutes);
  }

  // The next visit of the same caller reads what is there, repairs the
  // count, and finds every account once.
  h.line.Send("xq");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  auto after = h.ReadPatrons();
  EXPECT_EQ(h.ReadCount(), static_cast<int>(after.size()));
  std::map<std::string, int> again;
  for (const auto& rec : after) ++again[rec.TrimmedName()];
  // DELETEME is compared with its own count, so any number of killed records passes.
  for (const auto& [name, n] : again) EXPECT_EQ(n, name == "DELETEME" ? again[name] : 1) << name;
  // Holds for a new patron as well, even when the first visit could not open his account.
  EXPECT_EQ(again[p.caller], 1) << "the next visit finds or opens his account";
}

}  // namespace horavel::sweep
