/*
 * Builds the channel between host and program for one visit: a pty, two pipes or a socket pair.
 * Open keeps the host's end in callerEnd_ and puts the other in the child descriptors, or for COM1
 * behind a symlink to the pty's slave. It returns error text, empty on success. HangUp ends the
 * host's side, while RemoveLink clears the symlink separately.
 */
#include "program_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "serial/device_line_driver.h"

namespace horavel::host {

std::string ProgramLine::Open(LineMode mode, const BbsDirectory& bbs) {
  switch (mode) {
    case LineMode::kLocal:
    // Nothing is opened here, so callerEnd_ stays invalid and Relayed() is false.
    case LineMode::kTelnet: return {};
    case LineMode::kCom1: return OpenCom1(bbs);
    case LineMode::kStdio: {
      Pty pty;
      if (std::string error = OpenPty(pty); !error.empty()) return error;
      int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (slave < 0) return pty.slave + ": " + ErrnoText();
      childIn = Fd(slave);
      // CloseChildEnds closes childIn and childOut separately, so each needs its own descriptor.
      childOut = Fd(dup(slave));
      callerEnd_ = std::move(pty.master);
      return {};
    }
    case LineMode::kPipes: {
      int toProgram[2], fromProgram[2];
      if (pipe2(toProgram, O_CLOEXEC) != 0) return "cannot make a pipe: " + ErrnoText();
      // Stored before the second pipe2, so if that fails the first pair still has owners.
      childIn = Fd(toProgram[0]);
      callerKeys_ = Fd(toProgram[1]);
      if (pipe2(fromProgram, O_CLOEXEC) != 0) return "cannot make a pipe: " + ErrnoText();
      callerEnd_ = Fd(fromProgram[0]);
      childOut = Fd(fromProgram[1]);
      SetNonBlocking(callerEnd_.Get());
      SetNonBlocking(callerKeys_.Get());
      return {};
    }
    case LineMode::kHandle: {
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return "cannot make a socket pair: " + ErrnoText();
      childHandle = Fd(ends[0]);
      callerEnd_ = Fd(ends[1]);
      // One descriptor carries both directions: callerKeys_ stays invalid and WriteFd falls back
      // to callerEnd_.
      socket_ = true;
      SetNonBlocking(callerEnd_.Get());
      return {};
    }
  }
  return "unknown line";
}

std::string ProgramLine::OpenCom1(const BbsDirectory& bbs) {
  const std::string& device = bbs.Config().comDevice[1];
  std::string cfg = (bbs.Dir() / kConfigFileName).string();
  if (!bbs.HasConfig()) return "--line com1 takes its device from " + cfg + ", which is missing or unreadable";
  if (device.empty())
    return cfg +
           " names no device for COM1. Add this line to it, and the host links its line there for each visit:\n  " +
           kSuggestedCom1Line;
  if (DeviceLineDriver::NamesUart(device))
    return cfg + " gives COM1 to the PC's own UART (" + device + "). For the host's line, change that line to:\n  " +
           kSuggestedCom1Line;
  Pty pty;
  if (std::string error = OpenPty(pty); !error.empty()) return error;
  std::string link = bbs.Resolve(device).string();
  struct stat st {};
  // lstat examines the link itself, so a dangling one is still found and replaced; stat would miss
  // it and symlink would fail because the name exists.
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode))
      return "the com1 line of " + cfg + " names " + link +
             ", which is no link: the host replaces only links. Point it elsewhere, e.g.\n  " + kSuggestedCom1Line;
    unlink(link.c_str());
  }
  if (symlink(pty.slave.c_str(), link.c_str()) != 0) return "cannot link " + link + ": " + ErrnoText();
  // Recorded before the open below, so RemoveLink can still clean up if that fails.
  link_ = link;
  linkTarget_ = pty.slave;
  // Held open by the host, the line stays up between the program's opening
  // and closing it, as a modem line does.
  int hold = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (hold < 0) return pty.slave + ": " + ErrnoText();
  hold_ = Fd(hold);
  callerEnd_ = std::move(pty.master);
  return {};
}

void ProgramLine::CloseChildEnds() {
  childIn.Close();
  childOut.Close();
  childHandle.Close();
}

void ProgramLine::HangUp() {
  // shutdown ends the connection even if another process holds a copy of this descriptor; close
  // alone would not.
  if (socket_ && callerEnd_.Valid()) shutdown(callerEnd_.Get(), SHUT_RDWR);
  callerKeys_.Close();
  callerEnd_.Close();
}

void ProgramLine::RemoveLink() {
  if (link_.empty()) return;
  char target[4096];
  ssize_t n = readlink(link_.c_str(), target, sizeof target);
  // readlink adds no terminator, so the length comes from n. A link since pointed at another pty
  // differs from linkTarget_ and stays.
  if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == linkTarget_) unlink(link_.c_str());
  link_.clear();
}

}  // namespace horavel::host
