/*
 * Connects two host commands to LocalPolish. Missing text fields become empty strings and a
 * missing temperature becomes 0.
 */
#include "polish/polish_commands.h"

#include "host/command_table.h"
#include "host/io.h"
#include "polish/local_polish.h"

namespace orlin {

namespace {

Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

void addLocalPolishCommands(CommandTable& commands, LocalPolish& polish) {
  commands.add("polishLocal", [&polish](const Json& m) {
    polish.run(msg::str(m, "instructions").value_or(""), msg::str(m, "input").value_or(""),
               msg::num(m, "temperature").value_or(0),
               [rid = ridOf(m)](std::optional<std::string> text, std::optional<std::string> error, int64_t ms) {
                 // Sent when the request ends, not when the command arrives; one of text and error
                 // is null.
                 IO::reply(rid, {{"text", orNull(text)}, {"error", orNull(error)}, {"ms", ms}});
               });
  });
  commands.add("prewarm", [&polish](const Json& m) {
    polish.prewarm(msg::str(m, "instructions").value_or(""));
    // Acknowledges the command only: the warm-up runs later and its outcome is not reported.
    IO::reply(ridOf(m), {{"ok", true}});
  });
}

}  // namespace orlin
