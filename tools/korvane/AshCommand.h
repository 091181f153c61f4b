#pragma once

// `korvane ash`: turns an audio file into the haptic signal the
// audio-to-haptics library makes of it, written as WAV or CSV, or drawn as
// a PNG picture with the audio and the band values it came from.
class AshCommand {
public:
    // args[0] is "ash". Returns an ExitStatus.
    static int run(int argc, char** argv);
};
