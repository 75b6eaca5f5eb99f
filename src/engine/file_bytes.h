// Whole-file byte reads and writes for the text codecs, one implementation file per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform.h"

namespace tessivo {

// The largest file a job reads whole. Larger files are skipped, so that memory stays bounded
// by a few times this size whatever the folder holds.
inline constexpr std::uint64_t FILE_SIZE_LIMIT = std::uint64_t{1} << 30;

// The reason given for a file skipped for its size.
inline constexpr std::string_view TOO_LARGE_REASON = "文件过大，已跳过";

// The reasons given for a file that could not be read: nothing is there any more (a dangling
// link included), what is there is no regular file once links are followed (a FIFO, a socket,
// a device, a folder), or anything else.
inline constexpr std::string_view MISSING_REASON = "文件不存在";
inline constexpr std::string_view NOT_REGULAR_REASON = "不是普通文件";
inline constexpr std::string_view UNREADABLE_REASON = "无法读取";

// Why the file at `path` could not be read, asked of the path afresh after a read failed:
// MISSING_REASON, NOT_REGULAR_REASON, or UNREADABLE_REASON when neither fits or the question
// itself fails. Never opens the file; never throws.
std::string_view unreadable_reason(const std::filesystem::path& path);

// The size of the file at `path` as far as a job would read it (at most FILE_SIZE_LIMIT), or 0
// when it cannot be asked. Never throws.
std::size_t readable_size(const std::filesystem::path& path);

// What reading a whole file gave.
enum class ReadResult {
  ok,
  unreadable,  // missing, not a regular file, or cannot be opened or read
  too_large,   // larger than the size limit; nothing was read
};

// A whole file as it was read: its bytes, and its permission bits and times as they were just
// before the read (reading may move the access time). A holder that gives the bytes up to save
// memory keeps their size and content_hash, so that a later copy of the file can be checked
// against what was read.
struct FileContent {
  std::string bytes;
  platform::FileAttributes attributes;
  bool released = false;  // `bytes` was given up; `size` and `hash` describe it
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

// A 64-bit fingerprint of a file's content, the same however the content is split into pieces.
// It tells a file that changed since it was read, not a file forged to collide.
class ContentHasher {
 public:
  void add(std::string_view piece);
  std::uint64_t value() const;

 private:
  static constexpr std::size_t BLOCK = std::size_t{64} << 10;
  void mix(std::string_view block);
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
  std::uint64_t size_ = 0;
  std::string pending_;
};

// The ContentHasher value of `bytes`.
std::uint64_t content_hash(std::string_view bytes);

// Gives up the bytes of `content`, keeping their size and hash, and returns them.
std::string release_bytes(FileContent& content);

// Supplies the next piece of a new file's content, valid until the next call, or nothing at the
// end. May throw, which abandons the write.
using ContentSource = std::function<std::optional<std::string_view>()>;

// Returns up to `max_bytes` bytes from the start of the regular file at `path` (all of it when
// `max_bytes` is zero), read in one pass that copes with the file growing or shrinking while it
// is read. Returns nothing when the path is missing, is not a regular file, or cannot be opened
// or read. Never throws except std::bad_alloc (and JobStopped as read_whole_file).
std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::size_t max_bytes = 0);

// Reads the whole regular file at `path` into `out`, the attributes from the same open file
// and the bytes in one pass that copes with the file growing or shrinking. Returns too_large
// when the file holds more than `size_limit` bytes, then or later. Never throws except
// std::bad_alloc, and JobStopped between slices of a large file inside a stopped StopScope.
ReadResult read_whole_file(const std::filesystem::path& path, std::uint64_t size_limit,
                           FileContent& out);

// Replaces the whole content of the file at `path` with `bytes`, creating the file when it does
// not exist. Throws std::runtime_error naming the system's reason when the file cannot be
// opened, written or closed.
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// Puts a file holding `bytes` at `place`: the bytes go into a new temporary file in the same
// folder, which is then renamed over `place`. So `place` is never seen half written, even
// after a crash, and a file or link standing there is replaced, never written through. The new
// file gets the permission bits and the access time of `attributes`, and their modification
// time too when `keep_modify_time` (otherwise the time of writing). Throws
// std::filesystem::filesystem_error naming `place` on any failure, after removing the
// temporary file; `place` is then as it was.
void replace_file(const std::filesystem::path& place, std::string_view bytes,
                  const platform::FileAttributes& attributes, bool keep_modify_time);

// replace_file with the content taken piece by piece from `next`, so that a large file is never
// held whole. What `next` throws passes on, after the temporary file is removed.
void replace_file_from(const std::filesystem::path& place, const ContentSource& next,
                       const platform::FileAttributes& attributes, bool keep_modify_time);

}  // namespace tessivo
