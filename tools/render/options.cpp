/*
 * Turns argument strings into a map from name to value and reads checked values out of it. The
 * constructor stops at its first problem, and the readers record one only while none is held, so
 * the user sees the earliest. Readers return even after a failure, so a caller asks for what it
 * needs and then tests ok() before it uses a result.
 */
#include "tools/render/options.h"

#include <charconv>

namespace tovrin::tools {

std::optional<int64_t> ParseInteger(const std::string& text) {
  const char* b = text.data();
  const char* e = b + text.size();
  int base = 10;
  bool negative = false;
  if (b != e && *b == '-') {
    negative = true;
    ++b;
  }
  // The prefix is taken off by hand because from_chars does not accept it. A digit must follow: a
  // bare "0x" is read as decimal, stops at the x and is refused.
  if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
    base = 16;
    b += 2;
  }
  if (b == e || *b == '+' || *b == '-') return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(b, e, v, base);
  // Capping the magnitude at INT64_MAX keeps the casts and the negation in range, so the lowest
  // int64_t is refused.
  if (ec != std::errc() || end != e || v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

Options::Options(const std::vector<std::string>& args, const std::set<std::string>& known,
                 const std::set<std::string>& flags) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0 || a.size() < 3) {
      error_ = "unexpected argument '" + a + "'";
      return;
    }
    const std::string name = a.substr(2);
    if (!known.count(name) && !flags.count(name)) {
      error_ = "unknown option " + a;
      return;
    }
    if (values_.count(name)) {
      error_ = "option " + a + " given twice";
      return;
    }
    if (flags.count(name)) {
      values_[name] = "";
      continue;
    }
    if (i + 1 >= args.size()) {
      error_ = "option " + a + " needs a value";
      return;
    }
    // The next argument is the value whatever it looks like, which lets negative numbers through.
    values_[name] = args[++i];
  }
}

std::string Options::Required(const std::string& name) {
  auto it = values_.find(name);
  if (it == values_.end()) {
    if (ok()) error_ = "missing --" + name;
    return {};
  }
  return it->second;
}

std::optional<std::string> Options::Get(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<int64_t> Options::Integer(const std::string& name, int64_t lo, int64_t hi,
                                        std::optional<int64_t> fallback) {
  auto it = values_.find(name);
  if (it == values_.end()) {
    if (!fallback && ok()) error_ = "missing --" + name;
    // The fallback is not held to lo..hi, so a caller can pass 0 with a range of 1..5 to mark an
    // absent option.
    return fallback;
  }
  const auto v = ParseInteger(it->second);
  if (!v || *v < lo || *v > hi) {
    if (ok()) {
      error_ = "--" + name + " must be a whole number from " + std::to_string(lo) + " to " +
               std::to_string(hi) + ", not '" + it->second + "'";
    }
    return std::nullopt;
  }
  return v;
}

std::optional<uint64_t> Options::Unsigned(const std::string& name) {
  auto it = values_.find(name);
  // Absent and malformed both give nullopt; only the malformed one sets the error.
  if (it == values_.end()) return std::nullopt;
  const std::string& t = it->second;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) {
    if (ok()) error_ = "--" + name + " must be a whole number of 0 or more, not '" + t + "'";
    return std::nullopt;
  }
  return v;
}

}  // namespace tovrin::tools
