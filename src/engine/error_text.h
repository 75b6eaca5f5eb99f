// Failures of the operating system or a library, worded in Chinese for the log and for boxes.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace tessivo {

// The reason behind `error` in Chinese: "权限不足", "磁盘空间不足", "不是文件夹", "文件已不存在",
// "文件名过长", "已存在同名文件", "只读文件系统", "磁盘配额已满" and the like; "系统错误（代码
// {n}）" for a code without a Chinese wording, never the system's own (English) text. Never throws
// except std::bad_alloc.
std::string describe_error(const std::error_code& error);

// The wording of a failure only this platform reports, such as a used-up disk quota, for which
// std::errc has no name; the empty view when the platform words none for `error`. Never throws.
std::string_view platform_error_wording(const std::error_code& error);

// What describe_exception says of a library's exception whose text is not Chinese.
inline constexpr const char* UNEXPECTED_ERROR = "程序内部错误";

// describe_error of a std::filesystem::filesystem_error or std::system_error, followed by the
// path(s) a filesystem_error names ("权限不足：/a/b"); "内存不足" for std::bad_alloc; what() of
// any other exception when it is the engine's own Chinese text, else UNEXPECTED_ERROR. Never
// throws except std::bad_alloc.
std::string describe_exception(const std::exception& error);

}  // namespace tessivo
