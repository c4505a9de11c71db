/*
 * Hands the terminal to a child shell and blocks until that shell ends. The terminal callbacks and
 * the signal settings are nested around the child: the first callback runs before anything is
 * changed, and the second after the old signal actions are back. This holds even when no shell
 * could be started, so the program regains its screen either way.
 */
#include "platform/system_shell.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace horavel {

std::string SystemShell::ShellPath() {
  // A variable that is set but empty counts as missing.
  if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
  if (const passwd* user = getpwuid(getuid()); user && user->pw_shell && *user->pw_shell) return user->pw_shell;
  return "/bin/sh";
}

void SystemShell::RunInteractive() {
  std::string path = ShellPath();
  if (before_) before_();

  // Like system(): the program ignores the terminal's interrupt keys while
  // it waits, and the shell gets them with their default actions.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this the shell would inherit the
  // SIG_IGN set above.
  for (int signal : {SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (terminal_ >= 0) {
    // These copies are made in the child; the program's own 0, 1 and 2 stay as they are.
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_adddup2(&actions, terminal_, fd);
  }

  std::string name = path;
  char* argv[] = {name.data(), nullptr};
  pid_t pid = 0;
  // If the chosen shell cannot be started, /bin/sh is tried once. argv[0] is set again because
  // assigning to name may move its buffer.
  if (posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ) == 0 ||
      (path = "/bin/sh", name = path, argv[0] = name.data(),
       posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ) == 0)) {
    int status = 0;
    // A handled signal can interrupt the wait; it is taken up again so the child is reaped before
    // the terminal is reclaimed.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (after_) after_();
}

}  // namespace horavel
