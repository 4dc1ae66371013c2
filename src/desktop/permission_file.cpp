#include "desktop/permission_file.h"

#include <set>

#include <nlohmann/json.hpp>

#include "core/permissions.h"
#include "util/file_read.h"
#include "util/file_write.h"

namespace zv::desktop {

namespace {

using Json = nlohmann::json;

bool known_name(std::string_view name) {
  return name == core::ANSWER_NOTIFICATIONS || name == core::ANSWER_CAMERA ||
         name == core::ANSWER_MICROPHONE || name == core::ANSWER_SCREEN;
}

// Takes the file in one pass and stops at the first thing out of shape; a
// repeated key can only be seen here, since a parsed object keeps one of two.
class AnswersReader : public nlohmann::json_sax<Json> {
public:
  PermissionAnswers take() { return std::move(m_answers); }

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }

  bool start_object(std::size_t) override {
    // The top level holds origins, each origin holds answers; nothing deeper.
    if (m_depth >= 2 || (m_depth == 1 && !m_have_key))
      return false;
    ++m_depth;
    m_have_key = false;
    return true;
  }
  bool end_object() override {
    --m_depth;
    return true;
  }
  bool key(string_t& name) override {
    if (m_depth == 1) {
      if (name.empty() || m_answers.contains(name) || m_answers.size() >= MAX_PERMISSION_ORIGINS)
        return false;
      m_origin = name;
      m_answers[m_origin];
    } else {
      // Names this build skips count too: a repeat is a repeat.
      if (!m_seen_names.insert(m_origin + '\n' + name).second)
        return false;
      m_name = name;
    }
    m_have_key = true;
    return true;
  }
  bool string(string_t& value) override {
    if (m_depth != 2 || !m_have_key)
      return false;
    m_have_key = false;
    if (value != "granted" && value != "denied")
      return false;
    if (known_name(m_name))
      m_answers[m_origin][m_name] = value == "granted";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

private:
  PermissionAnswers m_answers;
  std::set<std::string> m_seen_names;
  std::string m_origin;
  std::string m_name;
  int m_depth = 0;
  bool m_have_key = false;
};

std::string json_text(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string serialize_permissions(const PermissionAnswers& answers) {
  std::string out = "{";
  bool first_origin = true;
  for (const auto& [origin, names] : answers) {
    if (names.empty())
      continue;
    out += first_origin ? "\n" : ",\n";
    first_origin = false;
    out += "  " + json_text(origin) + ": {";
    bool first_name = true;
    for (const auto& [name, granted] : names) {
      out += first_name ? "\n" : ",\n";
      first_name = false;
      out += "    " + json_text(name) + ": " + (granted ? "\"granted\"" : "\"denied\"");
    }
    out += "\n  }";
  }
  out += first_origin ? "}" : "\n}";
  return out;
}

PermissionAnswers parse_permissions(std::string_view text) {
  if (text.size() > MAX_PERMISSIONS_FILE_BYTES)
    return {};
  AnswersReader reader;
  try {
    if (!Json::sax_parse(text, &reader))
      return {};
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  PermissionAnswers answers = reader.take();
  std::erase_if(answers, [](const auto& entry) { return entry.second.empty(); });
  return answers;
}

PermissionAnswers load_permissions(const std::filesystem::path& file) {
  // Not a FIFO or a device: only a regular file is read, and a file over the
  // limit is no answer.
  auto text = read_small_regular_file(file, MAX_PERMISSIONS_FILE_BYTES);
  if (!text)
    return {};
  return parse_permissions(*text);
}

Status save_permissions(const std::filesystem::path& file, const PermissionAnswers& answers) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec)
    return make_error(ec.message());
  return replace_file(file, serialize_permissions(answers));
}

PermissionFileKeeper::PermissionFileKeeper(std::optional<std::filesystem::path> file)
    : m_file(std::move(file)) {}

void PermissionFileKeeper::keep(const PermissionAnswers& answers,
                                const std::function<void(std::function<void()>)>& spawn) {
  if (!m_file)
    return;
  const auto generation = ++m_generation;
  spawn([self = shared_from_this(), generation, answers] {
    const std::lock_guard lock(self->m_write);
    if (generation <= self->m_written)
      return;
    (void)save_permissions(*self->m_file, answers);
    self->m_written = generation;
  });
}

} // namespace zv::desktop
