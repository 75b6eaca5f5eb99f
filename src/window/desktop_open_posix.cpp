// Desktop open on POSIX systems: `open` on macOS, `xdg-open` elsewhere, started directly.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "engine/error_text.h"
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
  if (error == ENOENT) return "未找到程序 " + opener;
  if (error != 0) {
    return "无法启动 " + opener + "：" +
           describe_error(std::error_code(error, std::generic_category()));
  }
  // Reap the opener when it ends, so no zombie is left, without making the window wait.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return std::nullopt;
}

}  // namespace tessivo
