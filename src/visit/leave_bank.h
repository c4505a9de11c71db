// The ways out of a visit: the leaving sequence with its goodbye and its
// write-back, and the write-back of the endings that skip the goodbye.
#pragma once

namespace horavel {

struct Visit;

// Goodbye texts, write-back of the caller record and of the patron's own
// record, log lines, the serial port closed. Returns the exit status.
int LeaveBank(Visit& visit);
// For the endings that write nothing back (the hidden "r", a lost carrier,
// a signal, the fifth failure): when a save has already put this visit's
// deposits and withdrawals into the patron file, the caller record goes back
// to the host with the minutes that go with them, so that the caller has
// those minutes either online or in his account, not both. Endings already
// past the trap (the fifth failure) write with `trapFailures` off.
void WriteBackOwnMoves(Visit& visit, bool trapFailures = true);

}  // namespace horavel
