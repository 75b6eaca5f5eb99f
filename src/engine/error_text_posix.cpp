// Chinese wordings of failures only POSIX systems report.
#include <cerrno>

#include "engine/error_text.h"

namespace tessivo {

std::string_view platform_error_wording(const std::error_code& error) {
  const bool errno_value =
      error.category() == std::generic_category() || error.category() == std::system_category();
  // The user's quota is used up while the disk itself may still have room.
  if (errno_value && error.value() == EDQUOT) return "磁盘配额已满";
  return {};
}

}  // namespace tessivo
