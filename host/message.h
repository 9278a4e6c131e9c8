// Messages on the wire: every command from the host and every event to it is a JSON object.
// The typed accessors read a field with the host protocol's rules: a field of the wrong type
// counts as absent.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orlin {

using Json = nlohmann::json;

namespace msg {

// The value if it is a JSON string; absent otherwise (numbers are not converted).
std::optional<std::string> str(const Json& m, const std::string& key);
// JSON true/false, or the numbers 1 and 0; `fallback` for anything else.
bool boolean(const Json& m, const std::string& key, bool fallback);
// A JSON number as double (true and false count as 1 and 0); absent otherwise.
std::optional<double> num(const Json& m, const std::string& key);
// The string elements of an array, in order; empty for anything that is not an array.
std::vector<std::string> strs(const Json& m, const std::string& key);
// The value if it is an object; an empty object otherwise.
Json dict(const Json& m, const std::string& key);
// The raw value of `key`, if present.
std::optional<Json> raw(const Json& m, const std::string& key);

// True when the value holds only strings, finite numbers, booleans, null, arrays and objects.
bool isEncodable(const Json& value);
// Compact encoding, forward slashes unescaped; invalid UTF-8 in strings is replaced.
std::string encode(const Json& value);

}  // namespace msg

// Reads the command's request id, if any.
inline std::optional<Json> ridOf(const Json& message) { return msg::raw(message, "rid"); }

}  // namespace orlin
