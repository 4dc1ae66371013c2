/*
 * Matches a whole text against a glob pattern in time proportional to pattern length times text
 * length, with no backtracking. Pattern and text are both decoded to code points, the pattern
 * becomes a list of tokens, and each token in turn advances a set of reachable text positions. The
 * separator flag matters twice: when tokens are made and when they are matched.
 */
#include "desktop/scope_glob.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zv::desktop {

namespace {

// Code points of the text; a byte that starts no valid sequence stands for
// itself, so every text has one reading.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t len = lead < 0x80           ? 1
                      : (lead >> 5) == 0x6  ? 2
                      : (lead >> 4) == 0xE  ? 3
                      : (lead >> 3) == 0x1E ? 4
                                            : 1;
    if (i + len > s.size()) {
      len = 1;
    }
    // The mask keeps the payload bits of the lead byte: for length 2 it is 0x1F, so C3 A9 gives
    // 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) {
        // Only the lead byte is consumed, so the bytes after it are read afresh as possible leads.
        len = 1;
        cp = lead;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(len == 1 ? static_cast<char32_t>(lead) : cp);
    i += len;
  }
  return out;
}

struct Token {
  enum class Kind { Literal, AnyOne, Star, DeepStar, Set } kind = Kind::Literal;
  char32_t literal = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

std::vector<Token> tokenize(const std::vector<char32_t>& p, bool literal_separator) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < p.size(); ++i) {
    Token t;
    if (p[i] == U'*') {
      const bool deep = literal_separator && i + 1 < p.size() && p[i + 1] == U'*';
      t.kind = deep ? Token::Kind::DeepStar : Token::Kind::Star;
      // A longer run of stars folds into this one token.
      while (i + 1 < p.size() && p[i + 1] == U'*') {
        ++i;
      }
    } else if (p[i] == U'?') {
      t.kind = Token::Kind::AnyOne;
    } else if (p[i] == U'[') {
      std::size_t j = i + 1;
      Token set;
      set.kind = Token::Kind::Set;
      if (j < p.size() && p[j] == U'!') {
        set.negated = true;
        ++j;
      }
      const std::size_t first = j;
      // A "]" in first place is a member, so "[]a]" lists "]" and "a"; a "-" just before the
      // closing "]" is a member too.
      while (j < p.size() && (p[j] != U']' || j == first)) {
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          set.ranges.emplace_back(p[j], p[j + 2]);
          j += 3;
        } else {
          set.ranges.emplace_back(p[j], p[j]);
          ++j;
        }
      }
      if (j < p.size()) {
        t = std::move(set);
        i = j;
      } else {
        // i stays on the "[", so what follows is tokenized normally: "[a*" is two literals and a
        // star.
        t.literal = U'[';
      }
    } else {
      t.literal = p[i];
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

bool matches_one(const Token& t, char32_t c, bool literal_separator) {
  // This comes before the negation below, so "[!a]" does not match "/" either.
  if (literal_separator && c == U'/' && t.kind != Token::Kind::Literal) {
    return false;
  }
  switch (t.kind) {
  case Token::Kind::Literal:
    return t.literal == c;
  case Token::Kind::AnyOne:
    return true;
  case Token::Kind::Set: {
    bool in = false;
    for (const auto& [lo, hi] : t.ranges) {
      in = in || (lo <= c && c <= hi);
    }
    return in != t.negated;
  }
  default:
    return false;
  }
}

} // namespace

bool scope_glob_match(std::string_view pattern, std::string_view text, bool literal_separator) {
  const auto tokens = tokenize(code_points(pattern), literal_separator);
  const auto chars = code_points(text);
  // reach[j]: the tokens seen so far can consume exactly the first j characters.
  std::vector<bool> reach(chars.size() + 1, false);
  reach[0] = true;
  for (const auto& t : tokens) {
    std::vector<bool> next(chars.size() + 1, false);
    if (t.kind == Token::Kind::Star || t.kind == Token::Kind::DeepStar) {
      const bool crosses = t.kind == Token::Kind::DeepStar || !literal_separator;
      for (std::size_t j = 0; j <= chars.size(); ++j) {
        // A star either takes nothing (reach[j]) or extends its own run by one character (next[j -
        // 1]), hence the ascending order. For "a*" on "a/b" with the separator literal, position 1
        // is reached but "/" stops the run there, so the match fails.
        next[j] = reach[j] || (j > 0 && next[j - 1] && (crosses || chars[j - 1] != U'/'));
      }
    } else {
      for (std::size_t j = 1; j <= chars.size(); ++j) {
        next[j] = reach[j - 1] && matches_one(t, chars[j - 1], literal_separator);
      }
    }
    reach = std::move(next);
  }
  // Only the end position counts, so an empty pattern matches only an empty text.
  return reach[chars.size()];
}

} // namespace zv::desktop
