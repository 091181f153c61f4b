#pragma once

// `korvane validate`.
class ValidateCommand {
public:
    // args[0] is "validate". Returns an ExitStatus.
    static int run(int argc, char** argv);
};
