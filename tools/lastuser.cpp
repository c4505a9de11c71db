// Stands in for the host BBS's side of the last-user file: writes the record
// of a caller who is "online", and shows what a visit left in it.
//
//   horavel-lastuser write FILE --name NAME [--minutes N] [--ansi|--no-ansi] [--privilege N] [--unix]
//   horavel-lastuser show FILE
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/caller_record.h"

namespace {

int Usage() {
  // Status 2 stands for a wrong command line, as opposed to 1 for a file that could not be read or
  // written.
  std::fprintf(stderr,
               "usage: horavel-lastuser write FILE --name NAME [--minutes N] [--ansi|--no-ansi] [--privilege N]"
               " [--unix]\n"
               "       horavel-lastuser show FILE\n");
  return 2;
}

bool ParseInt(const char* text, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // The limits are those of a 16-bit signed integer, so the casts in main lose nothing. "12x"
  // fails because end stops at the x, and an empty text because end never moves; value is then
  // left as it was.
  if (end == text || *end != '\0' || v < -32768 || v > 32767) return false;
  value = static_cast<int>(v);
  return true;
}

int Show(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "horavel-lastuser: cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Read in the layout the program reads it in without a callerrecord line.
  horavel::CallerFile file;
  // The length is that of the whole file, even where head has room only for its beginning.
  file.length = bytes.size();
  for (std::size_t i = 0; i < file.head.size() && i < bytes.size(); ++i)
    file.head[i] = static_cast<std::uint8_t>(bytes[i]);
  // The layout is judged from the file itself; whatever is not plainly the Unix one is read as
  // packed.
  bool unix = file.PlainlyUnix();
  horavel::CallerRecord record = file.As(unix ? horavel::CallerLayout::kUnix : horavel::CallerLayout::kPacked);
  std::string name = record.CallerName();
  // Cuts trailing blanks: for "JOE  " the last other character is at 2, so erasing starts at 3.
  // For a name of blanks only, npos + 1 wraps to 0 and everything goes.
  name.erase(name.find_last_not_of(' ') + 1);
  std::printf("name: %s\nminutes left: %d\nansi: %s\nprivilege: %d\nlayout: %s\n", name.c_str(),
              record.MinutesLeft(), record.AnsiFlag() ? "yes" : "no", record.Privilege(), unix ? "unix" : "packed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string command = argv[1];
  std::string path = argv[2];
  // Words after the path are not looked at for show.
  if (command == "show") return Show(path);
  if (command != "write") return Usage();

  std::string name;
  int minutes = 60, privilege = 5;
  bool ansi = true, unix = false;
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    // Takes the next word as the option's value and moves i past it, so the loop does not read it
    // as an option. Null when the option is the last word.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (option == "--name") {
      const char* v = value();
      if (!v) return Usage();
      name = v;
    } else if (option == "--minutes" || option == "--privilege") {
      const char* v = value();
      int number = 0;
      if (!v || !ParseInt(v, number)) return Usage();
      (option == "--minutes" ? minutes : privilege) = number;
    } else if (option == "--ansi") {
      ansi = true;
    } else if (option == "--no-ansi") {
      ansi = false;
    } else if (option == "--unix") {
      unix = true;
    } else {
      return Usage();
    }
  }
  // Refused rather than cut to fit, so the record holds the name as given.
  if (name.empty() || name.size() > horavel::CallerRecord::kNameWidth) {
    std::fprintf(stderr, "horavel-lastuser: --name must be 1 to 36 characters\n");
    return 2;
  }
  horavel::CallerRecord record(unix ? horavel::CallerLayout::kUnix : horavel::CallerLayout::kPacked);
  record.SetCallerName(name);
  record.SetMinutesLeft(static_cast<std::int16_t>(minutes));
  record.SetAnsiFlag(ansi ? 1 : 0);
  record.SetPrivilege(static_cast<std::int16_t>(privilege));
  // Opening truncates the file, so it waits until the whole command line has been accepted; a
  // mistyped option leaves an existing record as it was.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(record.bytes.data()), static_cast<std::streamsize>(record.bytes.size()));
  if (!out) {
    std::fprintf(stderr, "horavel-lastuser: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
