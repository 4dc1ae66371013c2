/*
 * Drives the URL state machine and implements its states from the scheme through the port. run()
 * passes the byte at m_pointer to the handler for m_state and then advances by one, so a handler
 * that wants the next state to see the same byte steps m_pointer back first. Text collects in
 * m_buffer until a handler stores it in m_url and clears it for the next state. The relative
 * states read m_base without a check, because scheme() and no_scheme() enter them only when it is
 * not null.
 */
#include "url/parser.h"

#include "util/ascii.h"

#include "url/encode.h"
#include "url/host.h"
#include "url/scheme.h"

namespace zv::url::detail {
namespace {

// The range test comes before the narrowing cast, so END and bytes from 0x80 up never reach the
// character helper.
bool is_alpha(int c) {
  return c >= 0 && c < 0x80 && is_ascii_alpha(static_cast<char>(c));
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char to_lower(int c) {
  return ascii_lower(static_cast<char>(c));
}

} // namespace

// Leaves m_pointer on the delimiter, which run() then steps over. emplace() makes the part present
// but empty and discards a query copied from the base, so a bare "?" still yields a query.
bool Parser::begin_query_or_fragment(int c) {
  if (c == '?') {
    m_url.query.emplace();
    m_state = State::QUERY;
    return true;
  }
  if (c == '#') {
    m_url.fragment.emplace();
    m_state = State::FRAGMENT;
    return true;
  }
  return false;
}

// Returns false so that a handler can fail in one statement. Only the pointer is kept, so the
// message must outlive the run, as a string literal does.
bool Parser::fail(const char* message) {
  m_error = message;
  return false;
}

// Keeps m_special in step with the scheme. is_slash() and several handlers depend on that flag, so
// do not assign m_url.scheme directly.
void Parser::set_scheme(std::string scheme) {
  m_url.scheme = std::move(scheme);
  m_special = is_special_scheme(m_url.scheme);
}

// Moves m_url out on success, so a Parser is good for a single run.
Result<Url> Parser::run() {
  m_buffer.reserve(m_input.size());
  while (true) {
    const int c = at(m_pointer);
    bool ok = true;
    switch (m_state) {
    case State::SCHEME_START:
      ok = scheme_start(c);
      break;
    case State::SCHEME:
      ok = scheme(c);
      break;
    case State::NO_SCHEME:
      ok = no_scheme(c);
      break;
    case State::SPECIAL_RELATIVE_OR_AUTHORITY:
      ok = special_relative_or_authority(c);
      break;
    case State::PATH_OR_AUTHORITY:
      ok = path_or_authority(c);
      break;
    case State::RELATIVE:
      ok = relative(c);
      break;
    case State::RELATIVE_SLASH:
      ok = relative_slash(c);
      break;
    case State::SPECIAL_AUTHORITY_SLASHES:
      ok = special_authority_slashes(c);
      break;
    case State::SPECIAL_AUTHORITY_IGNORE_SLASHES:
      ok = special_authority_ignore_slashes(c);
      break;
    case State::AUTHORITY:
      ok = authority(c);
      break;
    case State::HOST:
      ok = host(c);
      break;
    case State::PORT:
      ok = port(c);
      break;
    case State::FILE:
      ok = file(c);
      break;
    case State::FILE_SLASH:
      ok = file_slash(c);
      break;
    case State::FILE_HOST:
      ok = file_host(c);
      break;
    case State::PATH_START:
      ok = path_start(c);
      break;
    case State::PATH:
      ok = path(c);
      break;
    case State::OPAQUE_PATH:
      ok = opaque_path(c);
      break;
    case State::QUERY:
      ok = query(c);
      break;
    case State::FRAGMENT:
      ok = fragment(c);
      break;
    }
    if (!ok)
      return make_error(m_error);
    // Tested after the dispatch so that a handler sees END once and can finish its part. The cast
    // keeps the comparison signed: m_pointer may be -1 here, which would look huge as an unsigned
    // value and end the loop early.
    if (m_pointer >= static_cast<std::ptrdiff_t>(m_input.size()))
      break;
    ++m_pointer;
  }
  return std::move(m_url);
}

bool Parser::scheme_start(int c) {
  if (is_alpha(c)) {
    m_buffer.push_back(to_lower(c));
    m_state = State::SCHEME;
  } else {
    m_state = State::NO_SCHEME;
    --m_pointer;
  }
  return true;
}

bool Parser::scheme(int c) {
  if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
    m_buffer.push_back(to_lower(c));
    return true;
  }
  if (c != ':') {
    // Not a scheme after all: start over, reading the input as relative.
    m_buffer.clear();
    m_state = State::NO_SCHEME;
    // run() adds one, so reading resumes at index 0.
    m_pointer = -1;
    return true;
  }
  set_scheme(std::move(m_buffer));
  m_buffer.clear();
  // "file" is tested first because it is also a special scheme and would otherwise be caught by
  // the branches below.
  if (m_url.scheme == "file") {
    m_state = State::FILE;
  } else if (m_special && m_base != nullptr && m_base->scheme == m_url.scheme) {
    m_state = State::SPECIAL_RELATIVE_OR_AUTHORITY;
  } else if (m_special) {
    m_state = State::SPECIAL_AUTHORITY_SLASHES;
  } else if (at(m_pointer + 1) == '/') {
    m_state = State::PATH_OR_AUTHORITY;
    // Skips the '/' just peeked at, so the next state sees the byte after it.
    ++m_pointer;
  } else {
    m_url.has_opaque_path = true;
    m_state = State::OPAQUE_PATH;
  }
  return true;
}

bool Parser::no_scheme(int c) {
  if (m_base == nullptr)
    return fail("invalid URL: no scheme and no base");
  if (m_base->has_opaque_path) {
    // An opaque path has no segments to resolve against, so the reference may only supply a new
    // fragment.
    if (c != '#')
      return fail("invalid URL: relative reference to an opaque-path base");
    set_scheme(m_base->scheme);
    m_url.has_opaque_path = true;
    m_url.opaque_path = m_base->opaque_path;
    m_url.query = m_base->query;
    m_url.fragment.emplace();
    m_state = State::FRAGMENT;
    return true;
  }
  m_state = m_base->scheme == "file" ? State::FILE : State::RELATIVE;
  --m_pointer;
  return true;
}

bool Parser::special_relative_or_authority(int c) {
  // Without "//", a URL that repeats the base's special scheme is read as relative: "http:x"
  // against an http base resolves like "x".
  if (c == '/' && at(m_pointer + 1) == '/') {
    m_state = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
    ++m_pointer;
  } else {
    m_state = State::RELATIVE;
    --m_pointer;
  }
  return true;
}

bool Parser::path_or_authority(int c) {
  if (c == '/') {
    m_state = State::AUTHORITY;
  } else {
    m_state = State::PATH;
    --m_pointer;
  }
  return true;
}

bool Parser::relative(int c) {
  // Must come before is_slash(), which treats '\\' as a slash only once m_special is set.
  set_scheme(m_base->scheme);
  if (is_slash(c)) {
    m_state = State::RELATIVE_SLASH;
    return true;
  }
  m_url.username = m_base->username;
  m_url.password = m_base->password;
  m_url.host = m_base->host;
  m_url.port = m_base->port;
  m_url.path = m_base->path;
  m_url.query = m_base->query;
  // An empty reference or '#' keeps the base's query and '?' replaces it. Anything else drops the
  // query and the last path segment, so "c" against segments a, b gives a, c.
  if (!begin_query_or_fragment(c) && c != END) {
    m_url.query.reset();
    shorten_path();
    m_state = State::PATH;
    --m_pointer;
  }
  return true;
}

bool Parser::relative_slash(int c) {
  if (is_slash(c)) {
    m_state = m_special ? State::SPECIAL_AUTHORITY_IGNORE_SLASHES : State::AUTHORITY;
    return true;
  }
  // The base's path and query are left out on purpose: a reference with one leading slash starts
  // again from the root.
  m_url.username = m_base->username;
  m_url.password = m_base->password;
  m_url.host = m_base->host;
  m_url.port = m_base->port;
  m_state = State::PATH;
  --m_pointer;
  return true;
}

bool Parser::special_authority_slashes(int c) {
  // Missing slashes are tolerated: either "//" is skipped, or the current byte is handed on
  // unread.
  m_state = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
  if (c == '/' && at(m_pointer + 1) == '/') {
    ++m_pointer;
  } else {
    --m_pointer;
  }
  return true;
}

bool Parser::special_authority_ignore_slashes(int c) {
  if (c != '/' && c != '\\') {
    m_state = State::AUTHORITY;
    --m_pointer;
  }
  return true;
}

bool Parser::authority(int c) {
  while (c != END && c != '@' && c != '/' && c != '?' && c != '#' && !(m_special && c == '\\')) {
    m_buffer.push_back(static_cast<char>(c));
    c = at(++m_pointer);
  }
  if (c == '@') {
    // Only the last '@' ends the credentials; earlier ones belong to them.
    if (m_at_sign_seen)
      m_buffer.insert(0, "%40");
    m_at_sign_seen = true;
    // For "a@b@h" the first '@' stores "a" and the second handles "%40b", adding to the same
    // field. The first ':' switches to the password for good, since the flag is a member and
    // survives later '@' signs.
    for (char b : m_buffer) {
      if (b == ':' && !m_password_token_seen) {
        m_password_token_seen = true;
        continue;
      }
      append_encoded(m_password_token_seen ? m_url.password : m_url.username,
                     static_cast<unsigned char>(b), EncodeSet::USERINFO);
    }
    m_buffer.clear();
  } else if (c == END || c == '/' || c == '?' || c == '#' || (m_special && c == '\\')) {
    if (m_at_sign_seen && m_buffer.empty())
      return fail("invalid URL: credentials without host");
    // Rewinds to the first byte after the last '@', or to the start of the authority. With "h:80"
    // buffered it goes back 5, and the increment in run() lands on 'h'.
    m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
    m_buffer.clear();
    m_state = State::HOST;
  }
  return true;
}

bool Parser::host(int c) {
  // A ':' inside brackets belongs to an IPv6 address, so it ends the host only outside them.
  while (c != END && c != '/' && c != '?' && c != '#' && !(m_special && c == '\\') &&
         (c != ':' || m_inside_brackets)) {
    if (c == '[')
      m_inside_brackets = true;
    if (c == ']')
      m_inside_brackets = false;
    m_buffer.push_back(static_cast<char>(c));
    c = at(++m_pointer);
  }
  if (c == ':') {
    if (m_buffer.empty())
      return fail("invalid URL: missing host");
    auto parsed = parse_host(m_buffer, !m_special);
    if (!parsed)
      return fail("invalid URL: invalid host");
    m_url.host = std::move(*parsed);
    m_buffer.clear();
    m_state = State::PORT;
  } else if (c == END || c == '/' || c == '?' || c == '#' || (m_special && c == '\\')) {
    // Steps back so that PATH_START sees the delimiter. The ':' branch does not, because the colon
    // is finished with.
    --m_pointer;
    if (m_special && m_buffer.empty())
      return fail("invalid URL: missing host");
    auto parsed = parse_host(m_buffer, !m_special);
    if (!parsed)
      return fail("invalid URL: invalid host");
    m_url.host = std::move(*parsed);
    m_buffer.clear();
    m_state = State::PATH_START;
  }
  return true;
}

bool Parser::port(int c) {
  if (is_digit(c)) {
    m_buffer.push_back(static_cast<char>(c));
    return true;
  }
  if (c != END && c != '/' && c != '?' && c != '#' && !(m_special && c == '\\')) {
    return fail("invalid URL: invalid port");
  }
  // No digits after the ':' is accepted and leaves the port unset.
  if (!m_buffer.empty()) {
    unsigned long value = 0;
    for (char d : m_buffer) {
      value = value * 10 + static_cast<unsigned long>(d - '0');
      // Checking after each digit stops long input before value can overflow.
      if (value > 65535)
        return fail("invalid URL: port out of range");
    }
    // A default port is not stored, so https with 443 ends up without one. Schemes that have no
    // default never match here and keep the number.
    if (default_port(m_url.scheme) == value) {
      m_url.port.reset();
    } else {
      m_url.port = static_cast<std::uint16_t>(value);
    }
    m_buffer.clear();
  }
  m_state = State::PATH_START;
  --m_pointer;
  return true;
}

} // namespace zv::url::detail
