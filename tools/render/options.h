// Strict command-line options for the tools: "--name value" pairs after the
// subcommand, every name known, none repeated unless allowed, numbers whole
// and in range. Every problem becomes one line of text for the user.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovrin::tools {

class Options {
 public:
  // Parses args against the known option names; `flags` take no value.
  // On failure error() holds the reason.
  Options(const std::vector<std::string>& args, const std::set<std::string>& known,
          const std::set<std::string>& flags = {});

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  bool Flag(const std::string& name) const { return Has(name); }
  // The value of a required option; sets the error when it is missing.
  std::string Required(const std::string& name);
  std::optional<std::string> Get(const std::string& name) const;
  // A whole number in [lo, hi]; `fallback` when the option is absent.
  // Sets the error when the value is missing (and no fallback), not a
  // number or out of range.
  std::optional<int64_t> Integer(const std::string& name, int64_t lo, int64_t hi,
                                 std::optional<int64_t> fallback = std::nullopt);
  std::optional<uint64_t> Unsigned(const std::string& name);

 private:
  std::map<std::string, std::string> values_;
  std::string error_;
};

// Parses a whole decimal number (an optional leading '-'), or a hexadecimal
// one written 0x..., with nothing else around it.
std::optional<int64_t> ParseInteger(const std::string& text);

}  // namespace tovrin::tools
