#include "update/release/manifest.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace zv::update {
namespace {

using nlohmann::json;

Error duplicate(const std::string& field) {
  return make_error("duplicate field `" + field + "`");
}

Error missing(const std::string& field) {
  return make_error("missing field `" + field + "`");
}

// `found` is the JSON type name of the value met ("string", "object", ...).
Error wrong_type(const std::string& field, const char* expected, const char* found) {
  return make_error("invalid type for `" + field + "`: expected " + expected + ", found " + found);
}

constexpr const char* OBJECT = "object";
constexpr const char* ARRAY = "array";
constexpr const char* STRING = "string";

// The fields of the manifest; "name" is another spelling of "version".
enum class Field { None, Version, Notes, PubDate, Platforms, Url, Signature };

Field field_of(const std::string& key) {
  if (key == "version" || key == "name")
    return Field::Version;
  if (key == "notes")
    return Field::Notes;
  if (key == "pub_date")
    return Field::PubDate;
  if (key == "platforms")
    return Field::Platforms;
  if (key == "url")
    return Field::Url;
  if (key == "signature")
    return Field::Signature;
  return Field::None;
}

const char* name_of(Field f) {
  switch (f) {
  case Field::Version:
    return "version";
  case Field::Notes:
    return "notes";
  case Field::PubDate:
    return "pub_date";
  case Field::Platforms:
    return "platforms";
  case Field::Url:
    return "url";
  case Field::Signature:
    return "signature";
  case Field::None:
    break;
  }
  return "";
}

unsigned bit(Field f) {
  return 1u << static_cast<unsigned>(f);
}

// Reads the manifest straight from the reader's events into the fields it
// keeps. Only the open containers are remembered (one role each), and the
// values of members the manifest does not use are dropped as they are read,
// so no subtree is ever built or copied.
class ManifestReader : public nlohmann::json_sax<json> {
public:
  // Set when the text is not JSON or nests too deep; wins over `error`.
  std::optional<std::string> syntax_error;
  // The first manifest rule broken, in document order.
  std::optional<Error> error;
  Manifest manifest;

  bool null() override { return scalar("null", nullptr); }
  bool boolean(bool) override { return scalar("boolean", nullptr); }
  bool number_integer(number_integer_t) override { return scalar("number", nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar("number", nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar("number", nullptr); }
  bool string(string_t& v) override { return scalar(STRING, &v); }
  bool binary(binary_t&) override { return scalar("binary", nullptr); }

  bool start_object(std::size_t) override { return open(OBJECT); }
  bool start_array(std::size_t) override { return open(ARRAY); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (error || m_open.back() == Role::Skipped)
      return true;
    switch (m_open.back()) {
    case Role::Root:
      m_field = field_of(k);
      if (m_field != Field::None && !take(m_seen, m_field))
        fail(duplicate(name_of(m_field)));
      break;
    case Role::Platforms:
      // Repeated platform keys are found when the object ends or an entry
      // fails (see fail), so that no second copy of the keys is kept.
      m_entry_key = std::move(k);
      break;
    case Role::Entry:
      m_field = k == "url" ? Field::Url : k == "signature" ? Field::Signature : Field::None;
      if (m_field != Field::None && !take(m_entry_seen, m_field))
        fail(duplicate(name_of(m_field)));
      break;
    case Role::Skipped:
      break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    if (!syntax_error)
      syntax_error = ex.what();
    return false;
  }

private:
  // What an open container is to the manifest.
  enum class Role { Root, Platforms, Entry, Skipped };

  static bool take(unsigned& seen, Field f) {
    if (seen & bit(f))
      return false;
    seen |= bit(f);
    return true;
  }

  void fail(Error e) {
    if (error)
      return;
    // Inside "platforms", a key repeated before the failing entry came first.
    if (m_entries) {
      if (auto repeated = first_repeated_platform(&m_entry_key))
        return fail_now(duplicate(*repeated));
    }
    fail_now(std::move(e));
  }

  void fail_now(Error e) { error = std::move(e); }

  // Two entries for one platform would leave the archive ambiguous. Finds the
  // key whose second occurrence comes first in the document, among the read
  // entries and, when given, the key of the entry being read.
  std::optional<std::string> first_repeated_platform(const std::string* pending) const {
    const auto& entries = *m_entries;
    const std::size_t count = entries.size() + (pending ? 1 : 0);
    auto key_at = [&](std::uint32_t i) -> const std::string& {
      return i < entries.size() ? entries[i].first : *pending;
    };
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i)
      order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return key_at(a) < key_at(b); });
    std::optional<std::uint32_t> first;
    for (std::size_t i = 1; i < count; ++i) {
      if (key_at(order[i]) == key_at(order[i - 1]) &&
          (i < 2 || key_at(order[i - 2]) != key_at(order[i])) && (!first || order[i] < *first))
        first = order[i];
    }
    if (!first)
      return std::nullopt;
    return key_at(*first);
  }

  bool open(const char* type) {
    // The reader itself keeps one entry per level; a document nested without
    // end must still be refused early.
    if (m_open.size() >= MAX_JSON_DEPTH) {
      syntax_error = "the JSON document is nested more than " + std::to_string(MAX_JSON_DEPTH) +
                     " levels deep";
      return false;
    }
    m_open.push_back(value(type, nullptr));
    return true;
  }

  bool scalar(const char* type, std::string* text) {
    value(type, text);
    return true;
  }

  // Takes one value (a scalar, or the start of a container) in the place the
  // last key put it, and says what a container there is to the manifest.
  Role value(const char* type, std::string* text) {
    if (error)
      return Role::Skipped;
    if (m_open.empty()) {
      if (type == OBJECT)
        return Role::Root;
      fail(wrong_type("manifest", "an object", type));
      return Role::Skipped;
    }
    switch (m_open.back()) {
    case Role::Root:
      return root_value(type, text);
    case Role::Platforms:
      if (type != OBJECT) {
        fail(wrong_type("platforms", "an object", type));
        return Role::Skipped;
      }
      m_entry_url.reset();
      m_entry_signature.reset();
      m_entry_seen = 0;
      return Role::Entry;
    case Role::Entry:
      if (m_field == Field::Url)
        read_url(m_entry_url, type, text);
      else if (m_field == Field::Signature)
        read_string(m_entry_signature, m_field, type, text);
      return Role::Skipped;
    case Role::Skipped:
      break;
    }
    return Role::Skipped;
  }

  Role root_value(const char* type, std::string* text) {
    switch (m_field) {
    case Field::None:
      break;
    case Field::Version:
      if (type != STRING) {
        fail(wrong_type("version", "a string", type));
        break;
      }
      if (auto parsed = parse_release_version(*text)) {
        manifest.version = std::move(*parsed);
        m_has_version = true;
      } else {
        fail(parsed.error());
      }
      break;
    case Field::Notes:
      read_string(manifest.notes, m_field, type, text);
      break;
    case Field::PubDate:
      read_string(m_pub_date, m_field, type, text);
      break;
    case Field::Signature:
      read_string(m_signature, m_field, type, text);
      break;
    case Field::Url:
      read_url(m_url, type, text);
      break;
    case Field::Platforms:
      // A null "platforms" counts as absent, like the other optional fields.
      if (type == OBJECT) {
        m_entries.emplace();
        return Role::Platforms;
      }
      if (type != std::string_view("null"))
        fail(wrong_type("platforms", "an object", type));
      break;
    }
    return Role::Skipped;
  }

  // Optional string fields treat null as absent, like a missing key.
  bool read_string(std::optional<std::string>& out, Field f, const char* type, std::string* text) {
    if (type == STRING) {
      out = std::move(*text);
      return true;
    }
    if (type != std::string_view("null"))
      fail(wrong_type(name_of(f), "a string", type));
    return false;
  }

  void read_url(std::optional<std::string>& out, const char* type, std::string* text) {
    if (!read_string(out, Field::Url, type, text))
      return;
    if (auto parsed = url::parse(*out); !parsed)
      fail(make_error("invalid value for `url`: " + parsed.error().message));
  }

  bool close() {
    Role done = m_open.back();
    m_open.pop_back();
    if (error)
      return true;
    if (done == Role::Entry) {
      if (!m_entry_url)
        fail(missing("url"));
      else if (!m_entry_signature)
        fail(missing("signature"));
      else
        m_entries->emplace_back(
            std::move(m_entry_key),
            PlatformEntry{std::move(*m_entry_url), std::move(*m_entry_signature)});
      m_entry_url.reset();
      m_entry_signature.reset();
    } else if (done == Role::Platforms) {
      if (auto repeated = first_repeated_platform(nullptr)) {
        fail_now(duplicate(*repeated));
        return true;
      }
      manifest.platforms = std::move(m_entries);
      m_entries.reset();
    } else if (done == Role::Root) {
      finish();
    }
    return true;
  }

  // The checks that need the whole object, in their stated order.
  void finish() {
    if (!m_has_version)
      return fail(missing("version"));
    if (m_pub_date) {
      auto parsed = parse_pub_date(*m_pub_date);
      if (!parsed)
        return fail(make_error("invalid value for `pub_date`: " + parsed.error().message));
      manifest.pub_date = *parsed;
    }
    if (!manifest.platforms) {
      if (!m_url)
        return fail(make_error("the `url` field was not set on the updater response"));
      if (!m_signature)
        return fail(make_error("the `signature` field was not set on the updater response"));
      manifest.dynamic = PlatformEntry{std::move(*m_url), std::move(*m_signature)};
    }
  }

  std::vector<Role> m_open;
  Field m_field = Field::None; // of the last key in the root object or an entry
  unsigned m_seen = 0;         // fields met in the root object
  bool m_has_version = false;
  std::optional<std::string> m_pub_date, m_url, m_signature;
  // The entries of "platforms" while it is being read.
  std::optional<std::deque<std::pair<std::string, PlatformEntry>>> m_entries;
  std::string m_entry_key;
  unsigned m_entry_seen = 0;
  std::optional<std::string> m_entry_url, m_entry_signature;
};

std::string quoted_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i)
      out += ", ";
    out += "\"" + keys[i] + "\"";
  }
  return out + "]";
}

} // namespace

Result<ManifestDocument> parse_manifest(std::string_view text) {
  ManifestReader reader;
  try {
    bool ok = json::sax_parse(text.begin(), text.end(), &reader);
    if (!ok || reader.syntax_error)
      return make_error(reader.syntax_error ? *reader.syntax_error : "invalid JSON");
  } catch (const std::exception& ex) {
    return make_error(ex.what());
  }
  if (reader.error)
    return ManifestDocument{*reader.error};
  return ManifestDocument{std::move(reader.manifest)};
}

std::vector<std::string> PlatformKeys::keys() const {
  if (target)
    return {*target};
  return {os_token + "-" + arch_token + "-" + bundle_kind, os_token + "-" + arch_token};
}

Result<PlatformEntry> choose_platform(const Manifest& manifest, const PlatformKeys& keys) {
  if (manifest.dynamic)
    return *manifest.dynamic;
  const auto& platforms = *manifest.platforms;
  auto find = [&](const std::string& key) -> const PlatformEntry* {
    for (const auto& [k, entry] : platforms) {
      if (k == key)
        return &entry;
    }
    return nullptr;
  };
  if (keys.target) {
    if (auto* e = find(*keys.target))
      return *e;
    return make_error("the platform `" + *keys.target +
                      "` was not found in the response `platforms` object");
  }
  const std::vector<std::string> tried = keys.keys();
  for (const auto& key : tried) {
    if (auto* e = find(key))
      return *e;
  }
  return make_error("None of the fallback platforms `" + quoted_list(tried) +
                    "` were found in the response `platforms` object");
}

} // namespace zv::update
