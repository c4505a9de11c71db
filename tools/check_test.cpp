/*
 * Tests horavel-check at two levels: most cases call ParseOptions and RunCheck in this process and
 * look at status and streams, while the last starts the built program through a shell. The
 * fixture's directory holds the bank, and a test writes files into it, runs the tool and reads
 * both report and files. Several tests run the tool more than once on the same directory, so their
 * steps depend on the order they stand in.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "check_options.h"
#include "check_run.h"
#include "platform/files.h"
#include "testkit/bank_directory.h"

namespace horavel::check {
namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

class CheckTool : public testing::Test {
 protected:
  Result Check(std::vector<std::string> args = {}) {
    // The directory goes in front, so a test passes only the options it is about.
    args.insert(args.begin(), {"--dir", d.dir.string()});
    Options options;
    std::string error;
    // A failed expectation does not stop the test; the run goes on with what was parsed so far.
    EXPECT_TRUE(ParseOptions(args, options, error)) << error;
    std::ostringstream out, err;
    int status = RunCheck(options, out, err);
    return {status, out.str(), err.str()};
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Counts the text wherever it stands, also inside longer words: "REPAIRED: " is found in "NOT
    // REPAIRED: " too, so the status has to be checked beside the count.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // The test framework makes a new fixture object for each test, so no bank is carried over from
  // one to the next.
  BankDirectory d;
};

TEST_F(CheckTool, ASoundBankAndAnEmptyOneSayNothingWrong) {
  // A BBS directory whose bank has no account yet.
  d.Write("horavel.cfg", "version Horavel v2.8\r\n");
  // With horavel.cfg there the directory passes as a BBS directory, and missing bank files are
  // then no fault.
  Result empty = Check();
  EXPECT_EQ(empty.status, kSound);
  EXPECT_EQ(Count(empty.out, "FAULT"), 0);
  EXPECT_FALSE(d.Exists("horavel.usr")) << "a check creates nothing";
  d.WriteBank({BankDirectory::Record("Ann Smith", 5), BankDirectory::Record("Bob Jones")});
  Result sound = Check();
  EXPECT_EQ(sound.status, kSound);
  EXPECT_NE(sound.out.find("2 whole records"), std::string::npos) << sound.out;
  EXPECT_NE(sound.out.find("Sound."), std::string::npos);
}

// Without horavel.cfg and the bank's files the directory is most likely the
// wrong one: one line says so, and nothing is checked, repaired or created.
TEST_F(CheckTool, AFolderWithNoneOfTheFilesHasNothingToCheck) {
  // The path is made canonical as RunCheck does it, or the texts would differ where the temporary
  // directory is reached through a link.
  const std::string told = "horavel-check: nothing to check in " + std::filesystem::canonical(d.dir).string() +
                           ": no horavel.cfg, horavel.usr or horavel.hdr there\n";
  d.Write("notes.txt", "not a bank");
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--repair"}, {"--list"}}) {
    SCOPED_TRACE(args.empty() ? "check" : args[0]);
    Result r = Check(args);
    EXPECT_EQ(r.status, kNotChecked);
    EXPECT_EQ(r.err, told);
    EXPECT_EQ(r.out, "");
  }
  // The --repair run ended before it got as far as the lock, so no lock file was made.
  EXPECT_FALSE(d.Exists("horavel.lck"));

  // Any one of them is something to check.
  struct Case {
    const char* file;
    std::string bytes;
    // One record without a count file is a fault, and so is an empty horavel.$$$, since its mere
    // presence counts.
    int status;
  } cases[] = {
      {"horavel.cfg", "version Horavel v2.8\r\n", kSound},
      {"horavel.hdr", BankDirectory::Count(0), kSound},
      {"horavel.usr", BankDirectory::Record("Ann Smith"), kFaultsLeft},
      {"horavel.$$$", "", kFaultsLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new directory for each case keeps the file of the case before from being the one that is
    // found. Check is tied to the fixture's directory, so the options are filled in by hand.
    BankDirectory one;
    one.Write(c.file, c.bytes);
    Options options;
    options.dir = one.dir.string();
    std::ostringstream out, err;
    EXPECT_EQ(RunCheck(options, out, err), c.status) << out.str() << err.str();
    EXPECT_EQ(err.str().find("nothing to check"), std::string::npos);
  }
}

TEST_F(CheckTool, EachFaultIsOneLineWithItsRecordAndName) {
  // Six faults in one bank: record 2 is marked, record 3 repeats the name of record 1, record 4
  // has control bytes, and the lines below add 4 stray bytes, a count of 7 against 4 records and a
  // leftover file.
  d.WriteBank({BankDirectory::Record("Ann Smith"), BankDirectory::Record("DELETEME"),
               BankDirectory::Record("Ann Smith"), BankDirectory::Record("Eve\x1b]0;owned\x07")});
  d.Write("horavel.usr", d.Read("horavel.usr") + "tail");
  d.Write("horavel.hdr", BankDirectory::Count(7));
  d.Write("horavel.$$$", "");
  Result r = Check();
  EXPECT_EQ(r.status, kFaultsLeft);
  EXPECT_EQ(Count(r.out, "FAULT: "), 6) << r.out;
  for (const char* expected :
       {"FAULT: count too large: horavel.hdr says 7, horavel.usr holds 4 whole records",
        "FAULT: partial record at the end of horavel.usr: 4 bytes after record 4",
        "FAULT: record 2: marked DELETEME by a kill that did not finish",
        "FAULT: record 3 \"Ann Smith\": the same name as record 1, and login finds only record 1",
        "FAULT: record 4 \"Eve\\x1B]0;owned\\x07\": the name holds control bytes",
        "FAULT: horavel.$$$ is left over from a kill that did not finish"}) {
    // The newline in the searched text makes sure that the fault's line ends there.
    EXPECT_NE(r.out.find(std::string(expected) + "\n"), std::string::npos) << expected << "\n" << r.out;
  }
  // Without the cast, bytes from 128 up would be negative where char is signed and fail the
  // comparison.
  for (char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << "a raw control byte";
}

TEST_F(CheckTool, RepairSetsRightWhatItCanAndASecondCheckFindsTheFilesSound) {
  // Different names and balances make the two records distinct, so comparing the file afterwards
  // shows that both survived unchanged and in order.
  const std::string ann = BankDirectory::Record("Ann Smith", 10), cy = BankDirectory::Record("Cy Young", 30);
  d.Write("horavel.usr", ann + BankDirectory::Record("DELETEME") + cy + "partial");
  // The count says 1 while the file holds three whole records. Taking out the marked one leaves
  // two, which is the count expected at the end.
  d.Write("horavel.hdr", BankDirectory::Count(1));
  d.Write("horavel.$$$", ann);
  Result r = Check({"--repair"});
  EXPECT_EQ(r.status, kAllRepaired) << r.out << r.err;
  // One each for the count, the partial record, the marked record and the leftover file.
  EXPECT_EQ(Count(r.out, "REPAIRED: "), 4) << r.out;
  EXPECT_NE(r.out.find("kept in horavel.usr.partial.1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kept in horavel.usr.removed.1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Checked again: sound."), std::string::npos) << r.out;
  EXPECT_EQ(d.Read("horavel.usr"), ann + cy);
  EXPECT_EQ(d.Read("horavel.hdr"), BankDirectory::Count(2));
  EXPECT_EQ(d.Read("horavel.usr.partial.1"), "partial");
  EXPECT_TRUE(r.err.empty()) << r.err;

  // A separate run without --repair shows that the files themselves are right, not just the
  // repair's own report.
  Result again = Check();
  EXPECT_EQ(again.status, kSound) << again.out;
}

TEST_F(CheckTool, RepairLeavesTheNamesToThePresident) {
  d.WriteBank({BankDirectory::Record("Ann Smith"), BankDirectory::Record("Ann Smith"),
               BankDirectory::Record("Bob\x01")});
  // A count of 2 against three records is the one fault here that can be repaired. The repeated
  // name and the control byte remain, which gives the two LEFT lines.
  d.Write("horavel.hdr", BankDirectory::Count(2));
  Result r = Check({"--repair"});
  EXPECT_EQ(r.status, kFaultsLeft) << r.out;
  EXPECT_EQ(Count(r.out, "REPAIRED: count too small"), 1) << r.out;
  EXPECT_EQ(Count(r.out, "LEFT: "), 2) << r.out;
  EXPECT_NE(r.out.find("Checked again: 2 faults left:"), std::string::npos) << r.out;
  EXPECT_EQ(d.Read("horavel.hdr"), BankDirectory::Count(3));

  // With nothing left that the repair can do, it takes no lock at all.
  std::filesystem::remove(d.dir / "horavel.lck");
  // The lock file is gone before this run, so its absence afterwards shows that the run never made
  // one.
  Result only = Check({"--repair"});
  EXPECT_EQ(only.status, kFaultsLeft);
  EXPECT_FALSE(d.Exists("horavel.lck"));
}

TEST_F(CheckTool, ALockHeldByANodeMakesTheRepairChangeNothing) {
  d.WriteBank({BankDirectory::Record("Ann Smith"), BankDirectory::Record("DELETEME")});
  d.Write("horavel.usr", d.Read("horavel.usr") + "partial");
  d.Write("horavel.hdr", BankDirectory::Count(9));
  d.Write("horavel.$$$", "");
  // A second PosixFiles on the same directory plays the node.
  PosixFiles node(d.dir.string());
  FileHandle held = kNoFile;
  // Without the lock the rest would prove nothing, hence an assertion that ends the test.
  ASSERT_EQ(node.Lock("horavel.lck", held, 0), 0);
  // Taken after locking, so the lock file itself is in both snapshots.
  auto before = d.Snapshot();

  // A wait of 0 gives up at once instead of after the default five seconds.
  Result r = Check({"--repair", "--wait", "0"});
  EXPECT_EQ(r.status, kFaultsLeft);
  EXPECT_NE(r.out.find("A node is busy"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Nothing was changed."), std::string::npos) << r.out;
  // The count of 9 against two records, the partial record, the marked one and the leftover file.
  EXPECT_EQ(Count(r.out, "FAULT: "), 4) << "the faults are still reported\n" << r.out;
  EXPECT_EQ(d.Snapshot(), before);

  node.Unlock(held);
  // The same command on the same files now succeeds, so it was the lock alone that held the repair
  // back.
  EXPECT_EQ(Check({"--repair", "--wait", "0"}).status, kAllRepaired);
}

TEST_F(CheckTool, TheListShowsEveryAccountInAlignedColumns) {
  // The records cover a date, a negative balance and a mark that is no date. NEVERNEVER has ten
  // characters like a date, so its length alone would not keep it out of the date column.
  d.WriteBank({BankDirectory::Record("Ann Smith", 120, "03-14-2026", 5),
               BankDirectory::Record("Bartholomew Longname-Smythe", -5, "NEVERNEVER", 70000),
               BankDirectory::Record("J\x81rgen", 7, "UNFROZEN")});
  Result r = Check({"--list", "--utf8"});
  EXPECT_EQ(r.status, kSound);
  std::vector<std::string> lines = Lines(r.out);
  // The lines up to index 4 are read below: the files line, the heading and three patrons.
  ASSERT_GE(lines.size(), 5u) << r.out;
  const std::string& heading = lines[1];
  // Balances are aligned to the right, so they are compared at the end of their headings, each 8
  // characters long. The value 120 must fill the three places before deveEnd.
  const std::size_t deveEnd = heading.find("DeveVove") + 8, diroEnd = heading.find("DiroRavo") + 8;
  const std::size_t frozen = heading.find("Frozen"), lastVisit = heading.find("Last visit");
  ASSERT_NE(heading.find("Name"), std::string::npos);
  EXPECT_EQ(lines[2].find("    1  \"Ann Smith\""), 0u) << lines[2];
  EXPECT_EQ(lines[2].substr(deveEnd - 3, 3), "120") << lines[2];
  EXPECT_EQ(lines[2].substr(diroEnd - 1, 1), "5");
  EXPECT_EQ(lines[2].substr(lastVisit), "03-14-2026");
  EXPECT_EQ(lines[3].substr(deveEnd - 2, 2), "-5") << lines[3];
  EXPECT_EQ(lines[3].substr(diroEnd - 5, 5), "70000");
  EXPECT_EQ(lines[3].substr(frozen), "yes") << "a frozen account has no date to show";
  // The third name's letter is two bytes of UTF-8 in one column: the bytes
  // of the line are one more than its columns.
  EXPECT_NE(lines[4].find("\"J\xc3\xbcrgen\""), std::string::npos) << lines[4];
  // The last digit of a balance normally stands at deveEnd - 1; the extra byte in the name moves
  // it to deveEnd.
  EXPECT_EQ(lines[4].rfind('7'), deveEnd) << lines[4];
  // Trailing blanks are trimmed, so the row ends with its DiroRavo balance.
  EXPECT_EQ(lines[4].size(), diroEnd + 1) << "no date after UNFROZEN:\n" << lines[4];

  // Without --utf8 no byte from 128 up reaches the terminal either.
  Result escaped = Check({"--list"});
  EXPECT_NE(escaped.out.find("\"J\\x81rgen\""), std::string::npos) << escaped.out;
  for (char c : escaped.out) EXPECT_LT(static_cast<unsigned char>(c), 128);
}

TEST_F(CheckTool, FilesThatCannotBeCheckedAndBadArgumentsEndWithThree) {
  // A directory with the file's name exists but cannot be read as a file. This holds for a
  // privileged user too, whom file permissions would not stop.
  std::filesystem::create_directory(d.dir / "horavel.usr");
  Result unreadable = Check();
  EXPECT_EQ(unreadable.status, kNotChecked);
  EXPECT_NE(unreadable.err.find("horavel.usr cannot be read"), std::string::npos) << unreadable.err;

  Options options;
  std::string error;
  options.dir = (d.dir / "nowhere").string();
  std::ostringstream out, err;
  EXPECT_EQ(RunCheck(options, out, err), kNotChecked);
  // In turn: a number below the range, a number with text after it, an option missing its value
  // and an unknown option.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--wait", "-1"}, {"--wait", "5s"}, {"--dir"}, {"--frobnicate"}}) {
    EXPECT_FALSE(ParseOptions(args, options, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

// The built program itself: the exit status and --help, as an operator's
// script sees them.
int RunProgram(const std::string& args, std::string& out) {
  // popen passes on only standard output, so the error stream is joined to it and the messages can
  // be checked as well.
  std::string command = std::string(HORAVEL_TOOLS_DIR) + "/horavel-check " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  // Only the bytes just read are appended, so the buffer needs no terminating zero.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  int status = pclose(pipe);
  // pclose returns a wait status that has to be unpacked. Anything but a normal exit gives -1,
  // which is none of the tool's statuses.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CheckTool, TheProgramGivesItsStatusesAndDocumentsThem) {
  std::string help;
  EXPECT_EQ(RunProgram("--help", help), 0);
  for (const char* line : {"  0  the files are sound", "  1  faults were found", "  2  faults were found and the repair",
                           "  3  the files could not be checked"})
    EXPECT_NE(help.find(line), std::string::npos) << line;

  std::string usage;
  EXPECT_EQ(RunProgram("--bogus", usage), kNotChecked);

  std::string nothing;
  // Nothing has been written to the directory yet, so this must stay ahead of WriteBank. The
  // quotes keep a path with spaces in one piece for the shell.
  EXPECT_EQ(RunProgram("--dir '" + d.dir.string() + "'", nothing), kNotChecked) << nothing;
  EXPECT_NE(nothing.find("nothing to check in "), std::string::npos) << nothing;
  EXPECT_NE(usage.find("unknown argument --bogus"), std::string::npos) << usage;

  d.WriteBank({BankDirectory::Record("Ann Smith")});
  // An empty count file beside one record is a fault the repair can set right. The three runs
  // below therefore give 1, 2 and 0, each relying on the state the one before left.
  d.Write("horavel.hdr", "");
  const std::string dir = "--dir '" + d.dir.string() + "'";
  std::string found, repaired, sound;
  EXPECT_EQ(RunProgram(dir, found), kFaultsLeft) << found;
  EXPECT_EQ(RunProgram(dir + " --repair", repaired), kAllRepaired) << repaired;
  EXPECT_EQ(RunProgram(dir, sound), kSound) << sound;
}

}  // namespace
}  // namespace horavel::check
