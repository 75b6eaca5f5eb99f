// Failures of the operating system or a library, worded in Chinese for the log and for boxes.
#pragma once

#include <exception>
#include <string>
#include <system_error>

namespace tessivo {

// The reason behind `error` in Chinese: "权限不足", "磁盘空间不足", "不是文件夹", "文件已不存在",
// "文件名过长", "已存在同名文件", "只读文件系统" and the like; the system's own text for a code
// without a Chinese wording. Never throws except std::bad_alloc.
std::string describe_error(const std::error_code& error);

// describe_error of a std::filesystem::filesystem_error or std::system_error, followed by the
// path(s) a filesystem_error names ("权限不足：/a/b"); what() of any other exception. Never throws
// except std::bad_alloc.
std::string describe_exception(const std::exception& error);

}  // namespace tessivo
