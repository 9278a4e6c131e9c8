// The helper's "configure" command for the user's settings.
#pragma once

#include "orlin/config.h"
#include "orlin/helper_channel.h"

namespace orlin::host {

Json configureCommand(const Config& config, const std::string& audioDir);

}  // namespace orlin::host
