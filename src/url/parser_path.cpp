#include "url/encode.h"

#include "url/host.h"
#include "url/parser.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace zv::url::detail {
namespace {

bool is_single_dot(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

} // namespace

bool is_windows_drive_letter(std::string_view s, bool normalized) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2), false))
    return false;
  if (s.size() == 2)
    return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

void Parser::shorten_path() {
  // A drive letter at the root of a file URL is never popped by "..".
  if (m_url.scheme == "file" && m_url.path.size() == 1 &&
      is_windows_drive_letter(m_url.path[0], true)) {
    return;
  }
  if (!m_url.path.empty())
    m_url.path.pop_back();
}

bool Parser::file(int c) {
  set_scheme("file");
  m_url.host.emplace();
  if (c == '/' || c == '\\') {
    m_state = State::FILE_SLASH;
    return true;
  }
  if (m_base != nullptr && m_base->scheme == "file") {
    m_url.host = m_base->host;
    m_url.path = m_base->path;
    m_url.query = m_base->query;
    if (!begin_query_or_fragment(c) && c != END) {
      m_url.query.reset();
      const auto rest = m_input.substr(static_cast<std::size_t>(m_pointer));
      if (!starts_with_windows_drive_letter(rest)) {
        shorten_path();
      } else {
        m_url.path.clear();
      }
      m_state = State::PATH;
      --m_pointer;
    }
    return true;
  }
  m_state = State::PATH;
  --m_pointer;
  return true;
}

bool Parser::file_slash(int c) {
  if (c == '/' || c == '\\') {
    m_state = State::FILE_HOST;
    return true;
  }
  if (m_base != nullptr && m_base->scheme == "file") {
    m_url.host = m_base->host;
    const auto rest = m_pointer < static_cast<std::ptrdiff_t>(m_input.size())
                          ? m_input.substr(static_cast<std::size_t>(m_pointer))
                          : std::string_view{};
    if (!starts_with_windows_drive_letter(rest) && !m_base->path.empty() &&
        is_windows_drive_letter(m_base->path[0], true)) {
      m_url.path.push_back(m_base->path[0]);
    }
  }
  m_state = State::PATH;
  --m_pointer;
  return true;
}

bool Parser::file_host(int c) {
  if (c != END && c != '/' && c != '\\' && c != '?' && c != '#') {
    m_buffer.push_back(static_cast<char>(c));
    return true;
  }
  --m_pointer;
  if (is_windows_drive_letter(m_buffer, false)) {
    // "file://C:/x" names a drive, not a host: the buffer is kept and becomes
    // the first path segment.
    m_state = State::PATH;
    return true;
  }
  if (m_buffer.empty()) {
    m_url.host.emplace();
    m_state = State::PATH_START;
    return true;
  }
  auto parsed = parse_host(m_buffer, !m_special);
  if (!parsed)
    return fail("invalid URL: invalid host");
  if (*parsed == "localhost")
    parsed->clear();
  m_url.host = std::move(*parsed);
  m_buffer.clear();
  m_state = State::PATH_START;
  return true;
}

bool Parser::path_start(int c) {
  if (m_special) {
    m_state = State::PATH;
    if (c != '/' && c != '\\')
      --m_pointer;
  } else if (!begin_query_or_fragment(c) && c != END) {
    m_state = State::PATH;
    if (c != '/')
      --m_pointer;
  }
  return true;
}

bool Parser::path(int c) {
  // The plain bytes of a segment are taken in one run instead of one state
  // dispatch each; the loop stops on the delimiter, which is handled below
  // exactly as its own step would handle it.
  while (!(c == END || is_slash(c) || c == '?' || c == '#')) {
    append_encoded(m_buffer, static_cast<unsigned char>(c), EncodeSet::PATH);
    c = at(++m_pointer);
  }
  const bool slash = is_slash(c);
  if (is_double_dot(m_buffer)) {
    shorten_path();
    if (!slash)
      m_url.path.emplace_back();
  } else if (is_single_dot(m_buffer)) {
    if (!slash)
      m_url.path.emplace_back();
  } else {
    if (m_url.scheme == "file" && m_url.path.empty() && is_windows_drive_letter(m_buffer, false)) {
      m_buffer[1] = ':';
    }
    m_url.path.push_back(m_buffer);
  }
  m_buffer.clear();
  begin_query_or_fragment(c);
  return true;
}

bool Parser::opaque_path(int c) {
  while (c != END && c != '?' && c != '#' && c != ' ') {
    append_encoded(m_url.opaque_path, static_cast<unsigned char>(c), EncodeSet::C0_CONTROL);
    c = at(++m_pointer);
  }
  if (!begin_query_or_fragment(c) && c == ' ') {
    // A space right before the query or fragment is encoded so that the
    // serialization does not end the path in a space that would be trimmed.
    const int next = at(m_pointer + 1);
    m_url.opaque_path += (next == '?' || next == '#') ? "%20" : " ";
  }
  return true;
}

bool Parser::query(int c) {
  const EncodeSet set = m_special ? EncodeSet::SPECIAL_QUERY : EncodeSet::QUERY;
  while (c != END && c != '#') {
    append_encoded(*m_url.query, static_cast<unsigned char>(c), set);
    c = at(++m_pointer);
  }
  if (c == '#') {
    m_url.fragment.emplace();
    m_state = State::FRAGMENT;
  }
  return true;
}

bool Parser::fragment(int c) {
  while (c != END) {
    append_encoded(*m_url.fragment, static_cast<unsigned char>(c), EncodeSet::FRAGMENT);
    c = at(++m_pointer);
  }
  return true;
}

} // namespace zv::url::detail

namespace zv::url {

Result<Url> parse(std::string_view input, const Url* base) {
  // Leading and trailing C0 controls and spaces go, tabs and newlines go
  // everywhere, and ill-formed UTF-8 becomes U+FFFD, as the web platform does
  // before a string ever reaches the parser.
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20)
    ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20)
    --end;
  std::string_view trimmed = input.substr(begin, end - begin);
  std::string cleaned;
  bool has_tab_or_newline = false;
  bool ascii = true;
  for (char c : trimmed) {
    has_tab_or_newline = has_tab_or_newline || c == '\t' || c == '\n' || c == '\r';
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  if (!ascii) {
    cleaned = replace_invalid_utf8(std::string(trimmed));
    trimmed = cleaned;
  }
  if (has_tab_or_newline) {
    std::string stripped;
    stripped.reserve(trimmed.size());
    for (char c : trimmed) {
      if (c != '\t' && c != '\n' && c != '\r')
        stripped.push_back(c);
    }
    cleaned = std::move(stripped);
    trimmed = cleaned;
  }
  return detail::Parser(trimmed, base).run();
}

} // namespace zv::url
