// The polishing commands: "polishLocal" and "prewarm".
#pragma once

namespace orlin {
class CommandTable;
class LocalPolish;

// `polish` must outlive the helper's command handling.
void addLocalPolishCommands(CommandTable& commands, LocalPolish& polish);

}  // namespace orlin
