// Whole text files the program reads: horavel.cfg and the new-patron text.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/error_trap.h"

namespace horavel {

// Reads a whole file into `text`. Failures go to the error trap, except a
// failed opening whose number is `untrappedOpenFailure`: that number is
// returned instead, for the caller to handle. Returns 0 when the file was
// read, -1 after a trapped failure.
int ReadWholeFile(Files& files, ErrorTrap& trap, const std::string& path, std::string& text,
                  int untrappedOpenFailure = 0);

}  // namespace horavel
