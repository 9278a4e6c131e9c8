#include "polish/polish_commands.h"

#include "app/helper.h"
#include "app/io.h"
#include "polish/local_polish.h"

namespace orlin {

namespace {

Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

void addLocalPolishCommands(Helper& helper, LocalPolish& polish) {
  helper.localPolishAvailability = [&polish](std::function<void(std::string)> done) {
    polish.checkAvailability(std::move(done));
  };
  helper.localPolishAtStart = [&polish] { return polish.availabilityWithinProbeTime(); };
  helper.addCommand("polishLocal", [&polish](const Json& m) {
    polish.run(msg::str(m, "instructions").value_or(""), msg::str(m, "input").value_or(""),
               msg::num(m, "temperature").value_or(0),
               [rid = ridOf(m)](std::optional<std::string> text, std::optional<std::string> error, int64_t ms) {
                 IO::reply(rid, {{"text", orNull(text)}, {"error", orNull(error)}, {"ms", ms}});
               });
  });
  helper.addCommand("prewarm", [&polish](const Json& m) {
    polish.prewarm(msg::str(m, "instructions").value_or(""));
    IO::reply(ridOf(m), {{"ok", true}});
  });
}

}  // namespace orlin
