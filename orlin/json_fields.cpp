/*
 * Typed, non-throwing access to JSON fields: each reader looks the key up through find(), checks
 * the type and falls back to a default.
 */
#include "orlin/json_fields.h"

#include <cmath>
#include <limits>

namespace orlin::host {
namespace {

// The result points into the object and is valid only while that object lives unchanged; null
// means no such key or not an object.
const Json* find(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string textField(const Json& object, const char* key, const std::string& otherwise) {
  const Json* v = find(object, key);
  return v && v->is_string() ? v->get<std::string>() : otherwise;
}

bool flagField(const Json& object, const char* key, bool otherwise) {
  const Json* v = find(object, key);
  return v && v->is_boolean() ? v->get<bool>() : otherwise;
}

long long integerField(const Json& object, const char* key, long long otherwise) {
  const Json* v = find(object, key);
  if (!v) return otherwise;
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Out-of-range or NaN doubles would be undefined to convert.
    if (!std::isfinite(d) || d < -9.0e18 || d > 9.0e18) return otherwise;
    // The fraction is cut off towards zero: 12.9 gives 12 and -1.5 gives -1.
    return static_cast<long long>(d);
  }
  return otherwise;
}

Json objectField(const Json& object, const char* key) {
  const Json* v = find(object, key);
  return v && v->is_object() ? *v : Json::object();
}

}  // namespace orlin::host
