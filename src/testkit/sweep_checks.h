// The saving paths of a visit that the sweeps run under failures, one visit
// of a path on a fresh bank, and the invariants every such visit must keep
// at rest: the count file goes with the whole records, no account is lost
// or doubled, the caller is never poorer, a visit that met no failure it
// had to report moved no minute out of thin air, and neither the log nor
// what the caller read claims anything the files deny.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "data/patron_record.h"
#include "testkit/visit_harness.h"

namespace horavel::sweep {

extern const std::string kToday;
// The caller's minutes on the host's record at the start.
inline constexpr int kMinutes = 60;

// Ann Smith 100, Bob Jones 10, Cy Young 20, Pat Boss (the President) 70.
std::vector<PatronRecord> Bank();

enum class Ending { kKeys, kF5, kHangUp };

struct Path {
  const char* what;
  const char* caller;
  int privilege;
  std::string keys;
  Ending ending;
  int balance;  // the caller's balance after a visit that ended as it should
  int status = 0;  // ... and its exit status
  bool transfers = false;  // 20 minutes to Bob Jones
};

// A new patron's add and deposit, a deposit, a withdrawal, a transfer, the
// President's freeze, edit and kill, and the endings that write back.
const std::vector<Path>& Paths();
void PrintTo(const Path& p, std::ostream* out);
// The path's description in letters and digits, for a test's name.
std::string Name(const Path& p);

// One visit of a path on a fresh bank: `bank` (Bank() and maybe more) is
// written to `dir` (a scratch directory when empty), then `arrange` sets
// up the failures before the visit runs.
struct Outcome {
  VisitHarness h;
  int status = -1;

  Outcome(const Path& p, const std::function<void(VisitHarness&)>& arrange, const std::vector<PatronRecord>& bank,
          const std::filesystem::path& dir = {});
  Outcome(const Path& p, const std::function<void(VisitHarness&)>& arrange) : Outcome(p, arrange, Bank()) {}
  bool Crashed() const { return status == VisitHarness::kCrashed; }
  // Whether a whole line of the log holds `part`: a line that a full disk
  // cut short claims nothing.
  bool Logged(const std::string& part) const;
  // The trap logged a failure, or the status says the files failed or the
  // log could not take the failure.
  bool ToldOfAFailure() const;
};

// The invariants, on what the run left; then the next visit of the same
// caller, which must read what is there and find every account once.
// `faultFree`: the run met no failure at all, so it must have ended as the
// path ends.
void Check(Outcome& r, const Path& p, bool faultFree);

}  // namespace horavel::sweep
