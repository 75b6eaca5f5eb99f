// What whole-file reading and writing share on every platform: the content fingerprint and the
// one-piece replacing write.
#include "engine/file_bytes.h"

#include <algorithm>
#include <functional>

namespace tessivo {

// std::hash promises equal results only within one run of the program, so fingerprints can be
// compared in memory but mean nothing once stored.
void ContentHasher::mix(std::string_view block) {
  state_ = (state_ ^ std::hash<std::string_view>{}(block)) * 0x100000001b3ULL;
}

// Given pieces of 40 KiB and 30 KiB, the first waits in pending_, the second gives 24 KiB to fill
// the 64 KiB block, and its last 6 KiB wait in turn.
void ContentHasher::add(std::string_view piece) {
  size_ += piece.size();
  // Blocks of a fixed size, whatever the pieces, so the value does not depend on them.
  if (!pending_.empty()) {
    const std::size_t take = std::min(BLOCK - pending_.size(), piece.size());
    pending_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    // The piece is used up here; going on would let the assign below wipe what is pending.
    if (pending_.size() < BLOCK) return;
    mix(pending_);
    pending_.clear();
  }
  while (piece.size() >= BLOCK) {
    mix(piece.substr(0, BLOCK));
    piece.remove_prefix(BLOCK);
  }
  pending_.assign(piece);
}

// Folds the unfinished block into a local copy of the state, so more pieces can be added
// afterwards.
std::uint64_t ContentHasher::value() const {
  std::uint64_t value = state_;
  if (!pending_.empty())
    value = (value ^ std::hash<std::string_view>{}(pending_)) * 0x100000001b3ULL;
  return (value ^ size_) * 0x100000001b3ULL;
}

std::size_t readable_size(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return 0;
  return static_cast<std::size_t>(std::min<std::uintmax_t>(size, FILE_SIZE_LIMIT));
}

std::string_view unreadable_reason(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Tested before `error`, which may be set as well for a missing path.
  if (status.type() == std::filesystem::file_type::not_found) return MISSING_REASON;
  if (!error && status.type() != std::filesystem::file_type::regular) return NOT_REGULAR_REASON;
  return UNREADABLE_REASON;
}

std::uint64_t content_hash(std::string_view bytes) {
  ContentHasher hasher;
  hasher.add(bytes);
  return hasher.value();
}

std::string release_bytes(FileContent& content) {
  content.size = content.bytes.size();
  content.hash = content_hash(content.bytes);
  content.released = true;
  std::string bytes = std::move(content.bytes);
  // A moved-from string is valid but its content is unspecified; this makes it empty for certain.
  content.bytes = std::string();
  return bytes;
}

void replace_file(const std::filesystem::path& place, std::string_view bytes,
                  const platform::FileAttributes& attributes, bool keep_modify_time) {
  // A flag marks the end, not emptiness, so empty `bytes` still count as one piece.
  bool given = false;
  replace_file_from(
      place,
      [&]() -> std::optional<std::string_view> {
        if (given) return std::nullopt;
        given = true;
        return bytes;
      },
      attributes, keep_modify_time);
}

}  // namespace tessivo
