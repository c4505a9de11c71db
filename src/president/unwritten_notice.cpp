/*
 * Turns the outcome of a write to a patron's account into one line for the President, set between
 * empty lines.
 */
#include "president/unwritten_notice.h"

#include "terminal/colour_text.h"

namespace horavel {

void ReportUnwritten(BankSession& s, LocatedWrite outcome) {
  const char* why = nullptr;
  // Each outcome that does not return here must set the text, since a null pointer would otherwise
  // reach ColourText.
  switch (outcome) {
    case LocatedWrite::kDone: return;
    case LocatedWrite::kGone: why = "That account was deleted on another node meanwhile; nothing was changed."; break;
    case LocatedWrite::kBusy: why = "The bank is busy on another node just now; nothing was changed."; break;
    case LocatedWrite::kFailed: why = "The bank cannot write its accounts just now; nothing was changed."; break;
    case LocatedWrite::kNotKept:
      why = "The account cannot be kept in a side file before it goes; nothing was changed.";
      break;
    // Unlike the others, this outcome leaves a change behind: the deletion mark.
    case LocatedWrite::kLeftMarked:
      why = "The kill stopped, and the account is left marked for deletion: the next kill removes it.";
      break;
  }
  ColourText(s.terminal, "", kNoColour, kEndLine);
  ColourText(s.terminal, why, s.colours.informativestatement, kEndLine);
  ColourText(s.terminal, "", kNoColour, kEndLine);
}

}  // namespace horavel
