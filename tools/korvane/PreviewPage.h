#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The page `korvane preview` writes: one HTML file with its styles, script
// and data inside, that shows a render on the vest (front and back, each
// actuator lit by its level at the current time), each actuator's level
// over time with a cursor, and play, pause, scrubbing and speed. The page
// opens at the time its address names (PAGE.html#t=0.50). A page for a
// pattern that was not rendered shows only its problems.
class PreviewPage {
public:
    struct Problem {
        bool error = true;
        std::string where; // a place in the document, or empty
        std::string message;
    };

    struct Render {
        unsigned channels = 0;
        double duration = 0.0;     // seconds rendered
        double frameSeconds = 0.0; // the length of one level frame
        // Frame-major levels, 0 (floor) to 255 (full scale) (LevelFrames).
        std::vector<std::uint8_t> levels;
    };

    // For a page that reloads itself when rewritten (korvane preview --watch).
    struct Watch {
        std::string script; // the stamp script's name, beside the page
        std::string stamp;  // this page's stamp
    };

    std::string name;     // the pattern file's name
    std::string options;  // the effect options as typed
    std::string settings; // how it was rendered, such as the rate
    std::vector<Problem> problems;
    std::optional<Render> render; // none: the pattern was not rendered
    std::optional<Watch> watch;

    std::string html() const;

    // The stamp script's text for a page with this stamp.
    static std::string watchScript(const std::string& stamp);
};
