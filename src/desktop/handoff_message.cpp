#include "desktop/handoff_message.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "util/utf8.h"

namespace zv::desktop {

std::string rendezvous_path(std::string_view identifier) {
  std::string path = "/tmp/";
  for (const char c : identifier) {
    path += (c == '.' || c == '-') ? '_' : c;
  }
  path += "_si.sock";
  return path;
}

std::string encode_handoff(std::string_view cwd, const std::vector<std::string>& args) {
  std::string out(cwd);
  out.append(2, '\0');
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) {
      out += '\0';
    }
    out += args[i];
  }
  return out;
}

std::optional<HandoffMessage> decode_handoff(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) {
    return std::nullopt;
  }
  HandoffMessage message;
  std::string_view arg_text;
  const std::size_t sep = bytes.find(std::string_view("\0\0", 2));
  if (sep != std::string_view::npos) {
    message.cwd = std::string(bytes.substr(0, sep));
    arg_text = bytes.substr(sep + 2);
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = arg_text.find('\0', start);
    if (nul == std::string_view::npos) {
      message.args.emplace_back(arg_text.substr(start));
      break;
    }
    message.args.emplace_back(arg_text.substr(start, nul - start));
    start = nul + 1;
  }
  return message;
}

std::vector<std::string> handoff_args(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    args.push_back(replace_invalid_utf8(argv[i]));
  }
  return args;
}

std::string handoff_cwd() {
  std::string buffer(PATH_MAX, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return is_valid_utf8(buffer) ? buffer : std::string();
    }
    if (errno != ERANGE) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

} // namespace zv::desktop
