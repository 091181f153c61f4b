#pragma once

#include <string>
#include <vector>

// The rendering engine's warnings and errors while a command renders in
// process: why it refused a pattern or a play.
class EngineMessages {
public:
    // From now on the engine's warnings and errors are kept (and nothing
    // less severe is formatted).
    static void collect();
    // The messages kept since the last take, in order.
    static std::vector<std::string> take();
};
