// The window tests' platform helpers on Windows (declared in platform_helpers.h).
#include <windows.h>
// These need <windows.h> first.
#include <shellapi.h>
#include <winioctl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform_helpers.h"

namespace tessivo::testing {

namespace fs = std::filesystem;

namespace {

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) throw std::runtime_error("not UTF-8: " + std::string(text));
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      out.data(), size);
  return out;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

[[noreturn]] void fail(const std::string& what, LSTATUS status) {
  throw std::runtime_error(what + ": " + std::system_category().message(static_cast<int>(status)));
}

// An open registry key, closed on destruction.
class Key {
 public:
  explicit Key(HKEY key = nullptr) : key_(key) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }

 private:
  HKEY key_;
};

bool key_exists(HKEY root, const std::wstring& path) {
  Key key;
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.out()) == ERROR_SUCCESS;
}

// Creates `path` under `root` with `value` as its default value. Throws std::runtime_error.
void set_default_value(HKEY root, const std::wstring& path, const std::wstring& value) {
  Key key;
  LSTATUS status =
      RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr);
  if (status != ERROR_SUCCESS) fail("cannot create registry key " + to_utf8(path), status);
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  status = RegSetValueExW(key.get(), nullptr, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  if (status != ERROR_SUCCESS) fail("cannot set registry key " + to_utf8(path), status);
}

void delete_tree(HKEY root, const std::wstring& path) {
  const LSTATUS status = RegDeleteTreeW(root, path.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    fail("cannot delete registry key " + to_utf8(path), status);
  }
  RegDeleteKeyW(root, path.c_str());  // RegDeleteTree leaves the key itself behind
}

// Copies the key `from` with all it holds to `to`, which is created. Throws std::runtime_error.
void copy_tree(HKEY from_root, const std::wstring& from, HKEY to_root, const std::wstring& to) {
  Key source;
  LSTATUS status = RegOpenKeyExW(from_root, from.c_str(), 0, KEY_READ, source.out());
  if (status != ERROR_SUCCESS) fail("cannot open registry key " + to_utf8(from), status);
  Key target;
  status = RegCreateKeyExW(to_root, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           target.out(), nullptr);
  if (status != ERROR_SUCCESS) fail("cannot create registry key " + to_utf8(to), status);
  status = RegCopyTreeW(source.get(), nullptr, target.get());
  if (status != ERROR_SUCCESS) fail("cannot copy registry key " + to_utf8(from), status);
}

// The full path of this test program.
fs::path own_program() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) throw std::runtime_error("GetModuleFileNameW failed");
    if (length < name.size()) {
      name.resize(length);
      return fs::path(name);
    }
    name.resize(name.size() * 2);
  }
}

constexpr wchar_t SUFFIX[] = L".tessivotest";
constexpr wchar_t PROG_ID[] = L"Tessivo.WindowTests.Opener";
constexpr wchar_t FOLDER_OPEN[] = L"Folder\\shell\\open";
// The machine's or the user's own "open" for folders, kept while the stand-in replaces it, with
// a value naming the root it came from. A backup left by a test that died is put back first.
constexpr wchar_t BACKUP[] = L"Software\\TessivoWindowTests\\FolderOpenBackup";
constexpr wchar_t BACKUP_ROOT[] = L"Software\\TessivoWindowTests";
constexpr wchar_t USER_CLASSES[] = L"Software\\Classes";

// A root under which registered classes take effect: the user's classes, which Windows merges
// into HKEY_CLASSES_ROOT, or the machine's when they do not show there (Wine 8 reads only
// HKLM\Software\Classes, Wine bug 14771).
struct ClassesRoot {
  HKEY hive;
  std::wstring prefix;  // "Software\Classes\"
  std::wstring at(const std::wstring& path) const { return prefix + path; }
};

ClassesRoot find_classes_root() {
  const ClassesRoot user{HKEY_CURRENT_USER, std::wstring(USER_CLASSES) + L"\\"};
  set_default_value(user.hive, user.at(SUFFIX), PROG_ID);
  if (key_exists(HKEY_CLASSES_ROOT, SUFFIX)) return user;
  delete_tree(user.hive, user.at(SUFFIX));
  return ClassesRoot{HKEY_LOCAL_MACHINE, std::wstring(USER_CLASSES) + L"\\"};
}

// Puts back the "open" for folders kept in the backup, if there is one.
void restore_folder_open() {
  Key backup;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, BACKUP, 0, KEY_READ, backup.out()) != ERROR_SUCCESS) {
    return;
  }
  wchar_t hive_name[16] = {};
  DWORD size = sizeof hive_name;
  const LSTATUS status =
      RegGetValueW(backup.get(), nullptr, L"Hive", RRF_RT_REG_SZ, nullptr, hive_name, &size);
  if (status != ERROR_SUCCESS) fail("registry backup without its hive", status);
  const HKEY hive =
      std::wstring_view(hive_name) == L"HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const std::wstring folder_open = std::wstring(USER_CLASSES) + L"\\" + FOLDER_OPEN;
  delete_tree(hive, folder_open);
  copy_tree(HKEY_CURRENT_USER, std::wstring(BACKUP) + L"\\Key", hive, folder_open);
  delete_tree(HKEY_CURRENT_USER, BACKUP_ROOT);
}

}  // namespace

std::optional<std::string> get_env(const char* name) {
  if (const wchar_t* value = ::_wgetenv(to_wide(name).c_str())) return to_utf8(value);
  return std::nullopt;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  // "NAME=" removes the variable. The C runtime passes the change on to the process.
  const std::wstring assignment = to_wide(name) + L"=" + (value ? to_wide(*value) : L"");
  if (::_wputenv(assignment.c_str()) != 0) {
    throw std::runtime_error(std::string("cannot set ") + name);
  }
}

bool permission_bits_bind() { return false; }

bool make_folder_link(const fs::path& target, const fs::path& link) {
  // A junction: a folder holding a mount-point reparse point that names the target.
  fs::create_directory(link);
  const HANDLE handle =
      CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw fs::filesystem_error(
        "cannot open", link,
        std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const std::wstring print = fs::absolute(target).wstring();
  // The layout of REPARSE_DATA_BUFFER for a mount point, which the SDK keeps in a driver header.
  struct {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
    wchar_t names[2 * MAX_PATH + 2];
  } buffer{};
  if (substitute.size() + print.size() + 2 > std::size(buffer.names)) {
    CloseHandle(handle);
    throw fs::filesystem_error("target too long for a junction", target,
                               std::make_error_code(std::errc::filename_too_long));
  }
  buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
  buffer.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  buffer.print_offset = static_cast<WORD>(buffer.substitute_length + sizeof(wchar_t));
  buffer.print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
  std::memcpy(buffer.names, substitute.c_str(), buffer.substitute_length);
  std::memcpy(buffer.names + substitute.size() + 1, print.c_str(), buffer.print_length);
  buffer.data_length = static_cast<WORD>(4 * sizeof(WORD) + buffer.print_offset +
                                         buffer.print_length + sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL made =
      DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &buffer,
                      static_cast<DWORD>(8 + buffer.data_length), nullptr, 0, &returned, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (made) return true;
  fs::remove(link);
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return false;
  throw fs::filesystem_error("cannot make a junction", link,
                             std::error_code(static_cast<int>(error), std::system_category()));
}

// Where the stand-in is registered; the file class is removed and the folders' "open" put back
// when the stand-in goes.
struct DesktopStandIn::Installed {
  ClassesRoot root;
  fs::path program;  // the recorder's copy in the test's folder
};

// The recorder (tests/window/open_recorder) is built beside this program. Each stand-in runs
// its own copy, which writes "<copy>.args".
DesktopStandIn::DesktopStandIn() {
  restore_folder_open();
  const fs::path program = dir_ / "bin/open_recorder.exe";
  fs::create_directories(program.parent_path());
  fs::copy_file(own_program().parent_path() / L"open_recorder.exe", program);
  installed_.reset(new Installed{find_classes_root(), program});
  const ClassesRoot& root = installed_->root;
  const std::wstring command = L"\"" + program.wstring() + L"\" \"%1\"";
  set_default_value(root.hive, root.at(SUFFIX), PROG_ID);
  set_default_value(root.hive, root.at(std::wstring(PROG_ID) + L"\\shell\\open\\command"), command);
  // The folders' "open" is replaced whole: Wine's asks a running file manager by DDE first.
  if (key_exists(root.hive, root.at(FOLDER_OPEN))) {
    copy_tree(root.hive, root.at(FOLDER_OPEN), HKEY_CURRENT_USER, std::wstring(BACKUP) + L"\\Key");
    Key backup;
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, BACKUP, 0, KEY_WRITE, backup.out());
    if (status != ERROR_SUCCESS) fail("cannot open the registry backup", status);
    const std::wstring hive = root.hive == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKCU";
    RegSetValueExW(backup.get(), L"Hive", 0, REG_SZ, reinterpret_cast<const BYTE*>(hive.c_str()),
                   static_cast<DWORD>((hive.size() + 1) * sizeof(wchar_t)));
    delete_tree(root.hive, root.at(FOLDER_OPEN));
  }
  set_default_value(root.hive, root.at(std::wstring(FOLDER_OPEN) + L"\\command"), command);
}

DesktopStandIn::~DesktopStandIn() {
  if (!installed_) return;
  try {
    const ClassesRoot& root = installed_->root;
    delete_tree(root.hive, root.at(SUFFIX));
    delete_tree(root.hive, root.at(PROG_ID));
    delete_tree(root.hive, root.at(FOLDER_OPEN));
    restore_folder_open();
  } catch (const std::exception& error) {  // a destructor must not throw
    std::fprintf(stderr, "DesktopStandIn: %s\n", error.what());
  }
  // A recorder that has just written its file may still be ending; its copy cannot be removed
  // before it has.
  for (int i = 0; i < 400; ++i) {
    std::error_code ignored;
    if (!fs::exists(installed_->program, ignored) || fs::remove(installed_->program, ignored)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void DesktopStandIn::remove_opener() { fs::remove(installed_->program); }

// The shell reports the registered program it cannot find.
std::string DesktopStandIn::missing_opener_reason() { return "文件已不存在"; }

std::vector<std::string> DesktopStandIn::wait_for_call() {
  fs::path args = installed_->program;
  args += L".args";
  for (int i = 0; i < 2000 && !fs::exists(args); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string line = read_file(args);
  fs::remove(args);
  if (line.empty()) return {};
  // The arguments as CommandLineToArgvW splits the command line, the way programs read theirs.
  int count = 0;
  wchar_t** words = CommandLineToArgvW(to_wide(line).c_str(), &count);
  if (words == nullptr) return {};
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(to_utf8(words[i]));
  LocalFree(words);
  return out;
}

std::string opened_file_suffix() { return to_utf8(SUFFIX); }

}  // namespace tessivo::testing
