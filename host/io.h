// The host channel: the only way to reach the host (emit, reply) or the log.
#pragma once

#include "host/message.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orlin::IO {

// The product's bundle identifier, used for queue labels and markers.
inline constexpr const char* kBundleId = "app.orlin.desktop";

// Sets `event` and `t` (seconds since 1970) last, encodes on the calling thread and queues the
// line for standard output. Unencodable events are logged and dropped. Any thread.
void emit(const std::string& name, Json fields = Json::object());
// Emits "reply", with `id` = rid when the command carried one. Any thread.
void reply(const std::optional<Json>& rid, Json fields = Json::object());
// How many replies were sent since the process started. Any thread.
uint64_t repliesSent();
// One diagnostic line on standard error, written on the calling thread.
void log(const std::string& message);
// Blocks until every line queued so far is written. Never call it from the writer.
void flush();

// Reads standard input on its own thread and posts each command to the main loop. On end of
// input it posts `onEnd`.
void startReading(std::function<void(Json)> handler, std::function<void()> onEnd);

// Tests: replace where output lines and log lines go (nullptr restores the standard streams).
void setOutputWriterForTesting(std::function<void(const std::string& line)> writer);
void setLogWriterForTesting(std::function<void(const std::string& line)> writer);

}  // namespace orlin::IO
