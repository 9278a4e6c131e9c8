// Reading fields of the helper's messages: a field that is missing or of another type gives the
// default, never an exception, so one odd line cannot take the app down.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace orlin::host {

using Json = nlohmann::json;

std::string textField(const Json& object, const char* key, const std::string& otherwise = "");
bool flagField(const Json& object, const char* key, bool otherwise = false);
long long integerField(const Json& object, const char* key, long long otherwise = 0);
// The field when it is an object, else an empty object.
Json objectField(const Json& object, const char* key);

}  // namespace orlin::host
