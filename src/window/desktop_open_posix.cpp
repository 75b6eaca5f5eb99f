// Desktop open on POSIX systems: `open` on macOS, `xdg-open` elsewhere, started directly.
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "window/desktop_open.h"

extern char** environ;

namespace tessivo {

namespace {

#ifdef __APPLE__
constexpr const char* OPENER = "open";
#else
constexpr const char* OPENER = "xdg-open";
#endif

}  // namespace

std::optional<std::string> open_with_desktop(const std::filesystem::path& path) {
  std::string opener(OPENER);
  std::string argument = path.native();
  char* argv[] = {opener.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, OPENER, nullptr, nullptr, argv, environ);
  if (error != 0) return std::string(OPENER) + ": " + std::strerror(error);
  // Reap the opener when it ends, so no zombie is left, without making the window wait.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return std::nullopt;
}

}  // namespace tessivo
