// The host's own terminal speaks UTF-8 (or plain ASCII); the BBS's records
// and log are in code page 437. Names given on the command line go in as
// code page 437, and what comes back from the files is shown as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace horavel::host {

// `text` as code page 437: valid UTF-8 is translated character by character
// (nothing when a character has no code page 437 form); anything else is
// taken to be code page 437 already and kept as it is.
std::optional<std::string> Cp437FromTerminal(std::string_view text);

// Code page 437 text for a UTF-8 terminal.
std::string TerminalFromCp437(std::string_view text);

}  // namespace horavel::host
