/*
 * Adds up the day's minutes over the whole patron file and shows the sums to the President. The
 * file is reopened and its count read first, then one scan walks the raw record blocks, and
 * nothing is printed until that scan has ended. The count taken before the scan both bounds it and
 * is the number of patrons shown.
 */
#include "president/todays_statistics.h"

#include <cstring>
#include <string>

#include "data/patron_scan.h"
#include "platform/little_endian.h"
#include "terminal/colour_text.h"
#include "terminal/input.h"

namespace horavel {

namespace {

void EmptyLine(Terminal& t, TextColour colour) { ColourText(t, "", colour, kEndLine); }

void Total(BankSession& s, const char* label, long long value) {
  ColourText(s.terminal, label, s.colours.statement, kStay);
  ColourText(s.terminal, std::to_string(value), s.colours.highlightedwords, kEndLine);
}

}  // namespace

void TodaysStatistics(BankSession& s) {
  Terminal& t = s.terminal;
  OwnAccount& account = s.account;
  PatronStore& patrons = account.Store();
  const ScreenColours& c = s.colours;
  // The accounts as they are on disk now, those of other nodes included.
  patrons.Reopen();
  patrons.ReadCheckedPatronCount();
  const std::int16_t count = patrons.Count();
  // Taken once, so every record is compared with the same day even if midnight passes during the
  // scan.
  const std::string today = t.clock.Now().Date();
  // Two balances of 2147483647 already make 4294967294, more than 32 bits hold.
  long long deposited = 0, withdrawn = 0, transferred = 0, stored = 0;
  {
    // Each record's few fields read where they lie in the block.
    PatronScan scan(account, count);
    for (RecordBlocks::Step step; (step = scan.Fill()) != RecordBlocks::Step::kEnd;) {
      if (step == RecordBlocks::Step::kFailed) continue;  // the trap has logged it
      const std::span<const std::uint8_t> run = scan.Ahead();
      // The comparison below reads kDateWidth bytes from `today`, so a date of another length must
      // not reach it; deposits and withdrawals then stay 0.
      const bool dated = today.size() == PatronRecord::kDateWidth;
      for (std::size_t at = 0; at < run.size(); at += PatronRecord::kSize) {
        const auto r = run.subspan(at, PatronRecord::kSize);
        // The day's deposits and withdrawals count only for today's
        // visitors; a transfer counter counts whatever day it is from.
        if (dated && std::memcmp(today.data(), r.data() + PatronRecord::kLastVisitAt, PatronRecord::kDateWidth) == 0) {
          deposited += GetInt16(r, PatronRecord::kDepositedAt);
          withdrawn += GetInt16(r, PatronRecord::kWithdrawnAt);
        }
        transferred += GetInt16(r, PatronRecord::kTransferredAt);
        // Five records with balances 1 to 5 add up to 15.
        stored += GetInt32(r, PatronRecord::kBalanceAt);
      }
      // Counted in records, not bytes: a run of 3 * kSize bytes passes 3.
      scan.Pass(static_cast<long>(run.size() / PatronRecord::kSize));
    }
  }

  for (int i = 0; i < 4; ++i) EmptyLine(t, kNoColour);
  ColourText(t, kPresidentBanner, kBrightYellow, kEndLine);
  EmptyLine(t, kNoColour);
  ColourText(t, "BANK STATISTICS FOR ", c.informativestatement, kEndLine);
  EmptyLine(t, kNoColour);
  Total(s, "Total Minutes Deposited Today: ", deposited);
  EmptyLine(t, c.statement);
  Total(s, "Total Minutes Withdrawn Today: ", withdrawn);
  EmptyLine(t, c.statement);
  Total(s, "Total Minutes Transferred Between Accounts: ", transferred);
  EmptyLine(t, c.statement);
  Total(s, "Total Minutes Stored in Bank: ", stored);
  EmptyLine(t, c.statement);
  Total(s, "Patrons using the bank: ", count);
  EmptyLine(t, kNoColour);
  PressAnyKey(t);
}

}  // namespace horavel
