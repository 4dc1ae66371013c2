/*
 * Turns a date-and-time text into an instant in UTC and keeps the offset it was written in. A
 * cursor walks the text once from left to right, and the first required piece that does not match
 * ends the parse with a message naming it. Calendar and clock ranges are checked only once the
 * whole text has the right shape, so a malformed text gets a syntax error even when its month is
 * impossible too. The checked fields are then folded into seconds since 1970.
 */
#include "update/release/pub_date.h"

#include <string>

namespace zv::update {
namespace {

class Reader {
public:
  explicit Reader(std::string_view text) : m_text(text) {}

  bool done() const { return m_pos == m_text.size(); }
  // The '\0' given at the end matches no digit and none of the characters the parser asks for, so
  // running out of text fails through the ordinary mismatch path.
  char peek() const { return done() ? '\0' : m_text[m_pos]; }

  // Reads exactly `count` digits.
  Result<int> digits(int count, const char* what) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      char c = peek();
      if (c < '0' || c > '9')
        return make_error(std::string("the ") + what + " is not a number");
      value = value * 10 + (c - '0');
      ++m_pos;
    }
    return value;
  }

  Status expect(char c, const char* what) {
    if (peek() != c)
      return make_error(std::string("expected ") + what);
    ++m_pos;
    return {};
  }

  bool take(char c) {
    if (peek() != c)
      return false;
    ++m_pos;
    return true;
  }

private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

bool is_leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12 because it indexes the table; parse_pub_date checks the month before it
// calls this.
int days_in_month(int y, int m) {
  static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : DAYS[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March here, which puts a leap day at the end of its year. For
  // 1970-01-01 the shifted year is 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Expands to several statements, so it cannot be the unbraced body of an `if`; it also leaves a
// second variable, `var` with the suffix _r, in the caller's scope.
#define ZV_TRY_INT(var, expr)                                                                      \
  auto var##_r = (expr);                                                                           \
  if (!var##_r)                                                                                    \
    return var##_r.error();                                                                        \
  int var = *var##_r

#define ZV_TRY_STATUS(expr)                                                                        \
  if (auto _s = (expr); !_s)                                                                       \
  return _s.error()

} // namespace

Result<PubDate> parse_pub_date(std::string_view text) {
  Reader r(text);
  ZV_TRY_INT(year, r.digits(4, "year"));
  ZV_TRY_STATUS(r.expect('-', "'-' after the year"));
  ZV_TRY_INT(month, r.digits(2, "month"));
  ZV_TRY_STATUS(r.expect('-', "'-' after the month"));
  ZV_TRY_INT(day, r.digits(2, "day"));
  if (!r.take('T') && !r.take('t'))
    return make_error("expected 'T' between date and time");
  ZV_TRY_INT(hour, r.digits(2, "hour"));
  ZV_TRY_STATUS(r.expect(':', "':' after the hour"));
  ZV_TRY_INT(minute, r.digits(2, "minute"));
  ZV_TRY_STATUS(r.expect(':', "':' after the minute"));
  ZV_TRY_INT(second, r.digits(2, "second"));
  std::uint32_t nanos = 0;
  if (r.take('.')) {
    int count = 0;
    while (r.peek() >= '0' && r.peek() <= '9') {
      // Digits past the ninth are consumed but dropped: the fraction is truncated, not rounded,
      // and stays below one second.
      if (count < 9)
        nanos = nanos * 10 + static_cast<std::uint32_t>(r.peek() - '0');
      ++count;
      r.take(r.peek());
    }
    if (count == 0)
      return make_error("expected digits after the decimal point");
    // For ".25" the loop above leaves 25 with a count of 2, and seven multiplications make it
    // 250,000,000.
    for (int i = count; i < 9; ++i)
      nanos *= 10;
  }
  int offset = 0;
  if (!r.take('Z') && !r.take('z')) {
    int sign = r.take('+') ? 1 : (r.take('-') ? -1 : 0);
    if (sign == 0)
      return make_error("expected 'Z' or a numeric offset");
    ZV_TRY_INT(oh, r.digits(2, "offset hour"));
    ZV_TRY_STATUS(r.expect(':', "':' in the offset"));
    ZV_TRY_INT(om, r.digits(2, "offset minute"));
    if (oh > 23 || om > 59)
      return make_error("the offset is out of range");
    offset = sign * (oh * 60 + om);
  }
  if (!r.done())
    return make_error("unexpected text after the offset");

  if (month < 1 || month > 12)
    return make_error("the month is out of range");
  if (day < 1 || day > days_in_month(year, month))
    return make_error("the day is out of range");
  if (hour > 23)
    return make_error("the hour is out of range");
  if (minute > 59)
    return make_error("the minute is out of range");
  if (second > 60)
    return make_error("the second is out of range");

  // Subtracting the offset gives UTC: 12:30 at +02:00 becomes 10:30. A second of 60 counts as 59,
  // so the leap second test below can look for the last ordinary second of a day.
  std::int64_t seconds =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600 + minute * 60 + std::min(second, 59) - offset * 60;
  // The test is made on the UTC value, so 00:59:60+01:00 passes as 23:59:60 UTC. The doubled
  // remainder keeps the result within 0 to 86399 for instants before 1970 as well.
  if (second == 60) {
    // A leap second exists only as the last second of a UTC day; it is held
    // as the final instant of that day's 59th second.
    if (((seconds % 86400) + 86400) % 86400 != 86399) {
      return make_error("the second is out of range");
    }
    nanos = 999'999'999;
  }
  return PubDate{seconds, nanos, offset};
}

} // namespace zv::update
