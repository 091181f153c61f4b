#pragma once

// `korvane play`.
class PlayCommand {
public:
    // args[0] is "play". Returns an ExitStatus.
    static int run(int argc, char** argv);
};
