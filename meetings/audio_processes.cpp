/*
 * Narrows the audio system's list of recording clients to other programs, keeping its order. A
 * missing audio object or a failed query gives no list, which callers can tell from an empty one.
 */
#include "meetings/audio_processes.h"

#include "host/io.h"

namespace orlin::AudioProcesses {

std::optional<std::vector<platform::AudioProcessUser>> inputUsers(platform::SystemAudio* audio, int ownPid,
                                                                  int parentPid) {
  if (!audio) return std::nullopt;
  auto clients = audio->recordingClients();
  if (!clients) return std::nullopt;
  const std::string ours = IO::kBundleId;
  std::vector<platform::AudioProcessUser> users;
  for (const auto& c : *clients) {
    // The test for a positive pid keeps a client with pid 0 from matching a parentPid left at 0.
    if (c.pid > 0 && (c.pid == ownPid || c.pid == parentPid)) continue;
    if (c.bundleId.compare(0, ours.size(), ours) == 0) continue;
    users.push_back(c);
  }
  return users;
}

}  // namespace orlin::AudioProcesses
