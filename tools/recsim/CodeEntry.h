// The manifest's form of a frame code.
#pragma once

#include <nlohmann/json.hpp>

#include "FrameCode.h"

inline nlohmann::json CodeEntry(const framecode::FrameCode& c)
{
    return {{"channel", c.channel}, {"stamp", c.stamp}, {"in_second", c.inSecond}, {"in_file", c.inFile}};
}
