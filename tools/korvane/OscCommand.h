#pragma once

// `korvane osc`: the vest driven live by OSC messages (social VR avatars,
// creative-coding tools, test rigs), through the public C interface.
class OscCommand {
public:
    static int run(int argc, char** argv);
};
