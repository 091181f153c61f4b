#pragma once

// `korvane ash-live`: the SDK's audio-to-haptics back-end, live: the sound of
// a capture device (by default what the desktop plays, DesktopCapture)
// turned into haptics on a vest until Ctrl-C, and what it can listen to
// (--list).
class AshLiveCommand {
public:
    // args[0] is "ash-live". Returns an ExitStatus.
    static int run(int argc, char** argv);
};
