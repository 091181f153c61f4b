#pragma once

#include <string>
#include <vector>

// The capture devices the SDK's name lookup searches (ALSA's, through
// PortAudio), from kvn_exp_getLoopbackDevicesNames(). The library writes its
// problems on standard error; its line for an empty list, "Audio interface
// WASAPI not found", names an interface that only exists on Windows, so it is
// left out here, and every other line is passed on.
class CaptureDeviceList {
public:
    // The names, in PortAudio's order; empty when there are none or PortAudio
    // could not start, with the SDK's code in `result` (eNoError otherwise).
    static std::vector<std::string> names(int& result);
};
