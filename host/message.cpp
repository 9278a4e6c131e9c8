#include "host/message.h"

#include <cmath>

namespace orlin::msg {

namespace {
const Json* field(const Json& m, const std::string& key) {
  if (!m.is_object()) return nullptr;
  auto it = m.find(key);
  return it == m.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> str(const Json& m, const std::string& key) {
  const Json* v = field(m, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

bool boolean(const Json& m, const std::string& key, bool fallback) {
  const Json* v = field(m, key);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) {
    const double d = v->get<double>();
    if (d == 1) return true;
    if (d == 0) return false;
  }
  return fallback;
}

std::optional<double> num(const Json& m, const std::string& key) {
  const Json* v = field(m, key);
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
  return std::nullopt;
}

std::vector<std::string> strs(const Json& m, const std::string& key) {
  std::vector<std::string> out;
  const Json* v = field(m, key);
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

Json dict(const Json& m, const std::string& key) {
  const Json* v = field(m, key);
  if (v && v->is_object()) return *v;
  return Json::object();
}

std::optional<Json> raw(const Json& m, const std::string& key) {
  const Json* v = field(m, key);
  if (!v) return std::nullopt;
  return *v;
}

bool isEncodable(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>());
    case Json::value_t::array:
      for (const auto& e : value)
        if (!isEncodable(e)) return false;
      return true;
    case Json::value_t::object:
      for (const auto& [k, e] : value.items())
        if (!isEncodable(e)) return false;
      return true;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return false;
    default:
      return true;
  }
}

std::string encode(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orlin::msg
