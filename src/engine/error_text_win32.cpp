// Chinese wordings of failures only Windows reports, by their system error codes.
#include <windows.h>

#include "engine/error_text.h"

namespace tessivo {

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's winerror.h does not define.
constexpr int DISK_QUOTA_EXCEEDED = 1295;

}  // namespace

std::string_view platform_error_wording(const std::error_code& error) {
  if (error.category() != std::system_category()) return {};
  switch (error.value()) {
    case ERROR_HANDLE_DISK_FULL:
      return "磁盘空间不足";
    case DISK_QUOTA_EXCEEDED:
      return "磁盘配额已满";
    default:
      return {};
  }
}

}  // namespace tessivo
