// The window tests' platform helpers on POSIX systems (declared in platform_helpers.h).
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform_helpers.h"

namespace tessivo::testing {

namespace fs = std::filesystem;

std::optional<std::string> get_env(const char* name) {
  // The value is copied out at once, since a later setenv may change or free the storage getenv
  // points to. A variable set to "" gives an empty string, not nothing, so putting it back does
  // not unset it.
  if (const char* value = ::getenv(name)) return std::string(value);
  return std::nullopt;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  const int result = value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  if (result != 0) {
    throw std::runtime_error(std::string("cannot set ") + name + ": " + std::strerror(errno));
  }
}

bool permission_bits_bind() { return ::geteuid() != 0; }

bool make_folder_link(const fs::path& target, const fs::path& link) {
  fs::create_directory_symlink(target, link);
  return true;
}

// The old PATH, put back when the stand-in goes.
struct DesktopStandIn::Installed {
  std::optional<std::string> old_path;
};

// A stand-in xdg-open first on PATH that writes its arguments, NUL-separated, to a file.
DesktopStandIn::DesktopStandIn() : installed_(new Installed{get_env("PATH")}) {
  write_file(dir_ / "bin/xdg-open",
             "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.args.tmp\"\n"
             "/bin/mv \"$0.args.tmp\" \"$0.args\"\n");
  fs::permissions(dir_ / "bin/xdg-open", fs::perms::owner_all);
  set_env("PATH", (dir_ / "bin").string());
}

DesktopStandIn::~DesktopStandIn() {
  try {
    set_env("PATH", installed_->old_path);
  } catch (...) {  // a destructor must not throw
  }
}

// PATH still names the emptied folder alone, so no other xdg-open can be found instead.
void DesktopStandIn::remove_opener() { fs::remove(dir_ / "bin/xdg-open"); }

std::vector<std::string> DesktopStandIn::wait_for_call() {
  const fs::path args = dir_ / "bin/xdg-open.args";
  // 2000 waits of 5 ms make the ten seconds.
  for (int i = 0; i < 2000 && !fs::exists(args); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string bytes = read_file(args);
  // Removed so that the next call waits for a new start.
  fs::remove(args);
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each NUL ends an argument, so empty arguments are kept and nothing is added after the last
  // NUL.
  for (std::size_t nul = bytes.find('\0'); nul != std::string::npos;
       nul = bytes.find('\0', start)) {
    out.push_back(bytes.substr(start, nul - start));
    start = nul + 1;
  }
  return out;
}

std::string DesktopStandIn::missing_opener_reason() { return "未找到程序 xdg-open"; }

std::string opened_file_suffix() { return ".txt"; }

}  // namespace tessivo::testing
