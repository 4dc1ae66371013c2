#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "url/url.h"

namespace zv::url::detail {

enum class State {
  SCHEME_START,
  SCHEME,
  NO_SCHEME,
  SPECIAL_RELATIVE_OR_AUTHORITY,
  PATH_OR_AUTHORITY,
  RELATIVE,
  RELATIVE_SLASH,
  SPECIAL_AUTHORITY_SLASHES,
  SPECIAL_AUTHORITY_IGNORE_SLASHES,
  AUTHORITY,
  HOST,
  PORT,
  FILE,
  FILE_SLASH,
  FILE_HOST,
  PATH_START,
  PATH,
  OPAQUE_PATH,
  QUERY,
  FRAGMENT,
};

// The basic URL parser without state override. The input has already been
// trimmed, stripped of tabs and newlines and made well-formed UTF-8; the
// machine walks it byte by byte, which is safe because every delimiter is
// ASCII and every non-ASCII byte is percent-encoded or handed to IDNA whole.
class Parser {
public:
  Parser(std::string_view input, const Url* base) : m_input(input), m_base(base) {}
  Result<Url> run();

private:
  static constexpr int END = -1;

  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < m_input.size()
               ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(i)])
               : END;
  }
  bool fail(const char* message);
  void set_scheme(std::string scheme);
  bool is_slash(int c) const { return c == '/' || (m_special && c == '\\'); }
  void shorten_path();

  // Starts the query on '?' or the fragment on '#', as several states do;
  // false for any other code point.
  bool begin_query_or_fragment(int c);

  bool scheme_start(int c);
  bool scheme(int c);
  bool no_scheme(int c);
  bool special_relative_or_authority(int c);
  bool path_or_authority(int c);
  bool relative(int c);
  bool relative_slash(int c);
  bool special_authority_slashes(int c);
  bool special_authority_ignore_slashes(int c);
  bool authority(int c);
  bool host(int c);
  bool port(int c);
  bool file(int c);
  bool file_slash(int c);
  bool file_host(int c);
  bool path_start(int c);
  bool path(int c);
  bool opaque_path(int c);
  bool query(int c);
  bool fragment(int c);

  std::string_view m_input;
  const Url* m_base;
  Url m_url;
  State m_state = State::SCHEME_START;
  std::string m_buffer;
  std::ptrdiff_t m_pointer = 0;
  bool m_special = false;
  bool m_at_sign_seen = false;
  bool m_inside_brackets = false;
  bool m_password_token_seen = false;
  const char* m_error = "invalid URL";
};

// A Windows drive letter is an ASCII letter followed by ':' or '|'; the
// normalized form allows ':' only.
bool is_windows_drive_letter(std::string_view s, bool normalized);
bool starts_with_windows_drive_letter(std::string_view s);

} // namespace zv::url::detail
