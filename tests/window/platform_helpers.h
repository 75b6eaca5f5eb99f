// What the window tests do differently on POSIX systems and on Windows: environment variables,
// whether permission bits bind, links to folders, and a stand-in for the desktop's opener. One
// implementation per platform, in platform_helpers_posix_test.cpp and
// platform_helpers_win32_test.cpp (the build picks a platform's files by those endings).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tessivo::testing {

// The value of environment variable `name` (UTF-8), or nothing when it is not set.
std::optional<std::string> get_env(const char* name);
// Sets environment variable `name` to `value` (UTF-8), or removes it for nothing, in the
// environment that Tcl interpreters created afterwards read. Throws std::runtime_error when the
// environment refuses the change.
void set_env(const char* name, const std::optional<std::string>& value);

// Sets an environment variable (or removes it for nothing) and puts the old value back on exit.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value)
      : name_(name), old_(get_env(name)) {
    set_env(name_, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    try {
      set_env(name_, old_);
    } catch (...) {  // a destructor must not throw; the next test starts from a fresh process state
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// True when taking a permission bit off a folder stops this process from writing in it: false
// for root, and false on Windows, where a folder's read-only attribute does not keep files out.
bool permission_bits_bind();

// Makes `link` a link to the folder `target`: a symbolic link on POSIX, a junction on Windows.
// Returns false when the system cannot make such links (Wine 8 has neither); throws
// std::filesystem::filesystem_error when it can but fails.
bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);

// For the life of this object the desktop's opener is a stand-in that records what it is handed,
// for folders and for files whose names end in opened_file_suffix(): on POSIX an xdg-open
// script first on PATH, on Windows a small program registered as the shell's "open" command.
// Everything is put back on destruction. Throws std::runtime_error when it cannot be set up.
class DesktopStandIn {
 public:
  DesktopStandIn();
  DesktopStandIn(const DesktopStandIn&) = delete;
  DesktopStandIn& operator=(const DesktopStandIn&) = delete;
  ~DesktopStandIn();

  // Takes the stand-in away while it stays named as the opener, so starting it fails.
  void remove_opener();

  // The reason open_with_desktop gives once the opener is taken away.
  static std::string missing_opener_reason();

  // The arguments of the stand-in's last start as it saw them, its own name left out, waiting up
  // to ten seconds for one; empty when none came. Each start is reported once.
  std::vector<std::string> wait_for_call();

  // A folder of the test's own, removed with everything in it afterwards.
  const TempDir& dir() const { return dir_; }

 private:
  struct Installed;
  TempDir dir_;
  std::unique_ptr<Installed> installed_;
};

// The ending of a file name that the stand-in opens: ".txt" on POSIX, where it opens any file,
// and a name registered for the tests alone on Windows.
std::string opened_file_suffix();

}  // namespace tessivo::testing
