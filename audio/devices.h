// The machine's audio input devices, the choice of the device to record from, and the mute
// control of the default output. Every call asks the audio system afresh.
#pragma once

#include "audio/input_device.h"
#include "platform/audio_devices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlin::Devices {

// The audio system behind the calls below (null: no devices, nothing muted). Set at start.
void setPlatform(platform::AudioDevices* devices);
platform::AudioDevices* platform();

uint32_t defaultInput();
uint32_t defaultOutput();
std::vector<InputDevice> inputs();

// The host's preference order for automatic selection, most preferred first.
std::vector<std::string> ranking();
void setRanking(std::vector<std::string> uids);

// The device to record from for a preference: absent or "auto", "default", or a device uid.
std::optional<InputDevice> resolve(const std::optional<std::string>& preference);

bool isMuted();
// Whether the input with this uid has its mute switch on (false when unknown or gone).
bool inputMuted(const std::string& uid);
bool setMute(bool muted);

// The plain rules behind the calls above.
std::string transportName(const platform::AudioSourceFacts& source);
std::vector<InputDevice> inputsFrom(const std::vector<platform::AudioSourceFacts>& sources, uint32_t defaultId);
std::optional<InputDevice> resolveFrom(const std::vector<InputDevice>& devices, const std::vector<std::string>& ranking,
                                       const std::optional<std::string>& preference);

}  // namespace orlin::Devices
