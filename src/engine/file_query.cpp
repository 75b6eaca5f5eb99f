// File-type queries through std::filesystem, with errors turned into "no".
#include "engine/file_query.h"

#include <system_error>

namespace tessivo {

bool is_existing_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool is_existing_directory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace tessivo
