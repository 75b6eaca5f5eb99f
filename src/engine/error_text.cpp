// Chinese wordings of operating-system failures.
#include "engine/error_text.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <string_view>

#include "engine/path_terms.h"

namespace tessivo {

namespace {

struct Wording {
  std::errc condition;
  std::string_view text;
};

// Compared as portable conditions, so a Windows code such as ERROR_ACCESS_DENIED finds the
// same wording as EACCES. The first match wins.
constexpr Wording WORDINGS[] = {
    {std::errc::permission_denied, "权限不足"},
    {std::errc::operation_not_permitted, "权限不足"},
    {std::errc::no_space_on_device, "磁盘空间不足"},
    {std::errc::not_a_directory, "不是文件夹"},
    {std::errc::no_such_file_or_directory, "文件已不存在"},
    {std::errc::filename_too_long, "文件名过长"},
    {std::errc::file_exists, "已存在同名文件"},
    {std::errc::read_only_file_system, "只读文件系统"},
    {std::errc::is_a_directory, "是文件夹"},
    {std::errc::directory_not_empty, "文件夹不为空"},
    {std::errc::io_error, "读写错误"},
    {std::errc::too_many_files_open, "打开的文件过多"},
    {std::errc::too_many_files_open_in_system, "打开的文件过多"},
    {std::errc::device_or_resource_busy, "文件正被占用"},
    {std::errc::text_file_busy, "文件正被占用"},
    {std::errc::no_lock_available, "文件已被锁定"},
    {std::errc::cross_device_link, "不能跨磁盘移动"},
    {std::errc::too_many_symbolic_link_levels, "符号链接层数过多"},
    {std::errc::file_too_large, "文件过大"},
    {std::errc::not_enough_memory, "内存不足"},
    {std::errc::illegal_byte_sequence, "文件名含有无效字符"},
    {std::errc::invalid_argument, "参数无效"},
    {std::errc::no_such_device, "设备不存在"},
    {std::errc::not_supported, "不支持此操作"},
    {std::errc::operation_not_supported, "不支持此操作"},
    {std::errc::timed_out, "操作超时"},
    {std::errc::resource_unavailable_try_again, "资源暂时不可用"},
    {std::errc::bad_file_descriptor, "文件句柄无效"},
    {std::errc::no_such_device_or_address, "设备不存在"},
    {std::errc::operation_canceled, "操作已取消"},
};

// The engine's own exceptions carry Chinese text; an exception whose text is all ASCII comes
// from a library and speaks English.
bool is_own_text(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

std::string describe_error(const std::error_code& error) {
  for (const Wording& wording : WORDINGS) {
    if (error == wording.condition) return std::string(wording.text);
  }
  if (const std::string_view text = platform_error_wording(error); !text.empty()) {
    return std::string(text);
  }
  // The system's own text is English on most machines; the code at least identifies it.
  return "系统错误（代码 " + std::to_string(error.value()) + "）";
}

std::string describe_exception(const std::exception& error) {
  if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    std::string text = describe_error(fs_error->code());
    if (!fs_error->path1().empty()) text += "：" + display_path(fs_error->path1());
    if (!fs_error->path2().empty()) text += " -> " + display_path(fs_error->path2());
    return text;
  }
  if (const auto* system_error = dynamic_cast<const std::system_error*>(&error)) {
    return describe_error(system_error->code());
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return describe_error(std::make_error_code(std::errc::not_enough_memory));
  }
  if (!is_own_text(error.what())) return UNEXPECTED_ERROR;
  return error.what();
}

}  // namespace tessivo
