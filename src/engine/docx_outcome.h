// The result of a DOCX operation that can fail: a value, or the reason it could not be had.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tessivo {

// Reasons the DOCX operations give, in Chinese for the log. A failure of the operating system
// or of libzip has its own wording besides these (see docx_package.h).
inline constexpr const char* DOCX_NOT_A_DOCUMENT = "不是有效的 DOCX 文档";
inline constexpr const char* DOCX_ENCRYPTED = "文档已加密";
inline constexpr const char* DOCX_DAMAGED = "文档已损坏";
inline constexpr const char* DOCX_AMBIGUOUS_PARTS = "文档中有重名的部件，无法确定应读取哪一个";
inline constexpr const char* DOCX_PART_TOO_LARGE = "文档部件过大";
inline constexpr const char* DOCX_NOT_XML = "文档内容不是有效的 XML";
inline constexpr const char* DOCX_TOO_DEEP = "文档内容嵌套过深";
inline constexpr const char* DOCX_TEXT_NOT_WRITABLE = "新文本含有 XML 文档不允许的字符";
inline constexpr const char* DOCX_KEYWORD_NOT_UTF8 = "查找文本不是有效的 UTF-8";
inline constexpr const char* DOCX_UNSUPPORTED = "此版本不支持 DOCX 文档";

// Either `value` is set and `reason` is empty, or `value` is empty and `reason` says why, in
// Chinese. Move-only values (an open package) are held as well as copyable ones.
template <typename T>
struct DocxOutcome {
  std::optional<T> value;
  std::string reason;

  static DocxOutcome success(T made) { return DocxOutcome{std::move(made), std::string()}; }
  static DocxOutcome failure(std::string why) { return DocxOutcome{std::nullopt, std::move(why)}; }

  explicit operator bool() const { return value.has_value(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
  // Code that needs only the value can keep it as an optional.
  operator std::optional<T>() && {
    return std::move(value);
  }  // NOLINT(google-explicit-constructor)
};

}  // namespace tessivo
