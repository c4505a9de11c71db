// The words horavel-check prints: names made safe for a terminal, one line
// per fault, the reasons of failed file operations.
#pragma once

#include <cstddef>
#include <string>

#include "data/bank_files_check.h"

namespace horavel::check {

// The name without its trailing blanks, in quotes. Control bytes, the
// quote and the backslash are shown escaped (\x07, \", \\), so nothing in a
// name reaches the terminal as a command; bytes from 128 up are escaped too,
// or with `utf8` shown as their code page 437 letters.
std::string SafeName(const std::string& name, bool utf8);

// How many columns `text` takes on a terminal (UTF-8 characters count one).
std::size_t Columns(const std::string& text);

// The fault, in words, with its record number and name.
std::string FindingText(const BankFinding& finding, const BankFilesCheck& check, bool utf8);

// The reason of a failure number of a file operation.
std::string FailureText(int failure);

// "horavel.usr: 12 whole records (792 bytes); horavel.hdr: count 12".
std::string FilesLine(const BankFilesCheck& check);

}  // namespace horavel::check
