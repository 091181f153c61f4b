#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "KorvaneSDK.h"
#include "handlers/UniCore.h"
#include "tools/korvane/IRenderSink.h"

// Renders one effect without a vest: the engine the streaming back-end uses,
// with the same conversion of the play properties, computed block by block
// and handed to a sink.
class OfflineRenderer {
public:
    struct Request {
        kvn_effect_properties_t properties{};
        // Seconds to render exactly (the effect cut, or followed by silence);
        // 0: until the effect ends, at most `limit` seconds.
        double length = 0.0;
        double limit = 60.0;
    };

    struct Outcome {
        std::size_t frames = 0;
        bool limited = false;     // the effect was still playing at the limit
        bool interrupted = false; // stopped by the flag
        bool sinkFailed = false;  // the sink refused a block; see its error()
        bool playRefused = false; // the engine refused to create or start the effect
    };

    // Blocks of about 10 ms at sampleRate.
    explicit OfflineRenderer(double sampleRate);

    // Loads the pattern document. False when the engine refuses it; its
    // reasons go to the engine log.
    bool load(const std::string& document);

    unsigned channelCount();
    double sampleRate();
    std::size_t blockSize();

    // Plays the loaded pattern once with the request's properties into sink.
    // When stop is given and becomes true, rendering ends after the current block.
    Outcome render(const Request& request, IRenderSink& sink, const std::atomic<bool>* stop = nullptr);

private:
    UniCore m_core;
    int m_pattern = -1;
    std::vector<float> m_block;
};
