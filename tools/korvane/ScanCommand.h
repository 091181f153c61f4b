#pragma once

// `korvane scan`.
class ScanCommand {
public:
    // args[0] is "scan". Returns an ExitStatus.
    static int run(int argc, char** argv);
};
