#pragma once

// `korvane render`: plays a pattern through the rendering engine without a
// vest and writes the actuator signals to a WAV or CSV file, or draws them
// as a PNG picture.
class RenderCommand {
public:
    // args[0] is "render". Returns an ExitStatus.
    static int run(int argc, char** argv);
};
