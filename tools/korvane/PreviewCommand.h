#pragma once

// `korvane preview`: renders a pattern without a vest and writes one
// self-contained web page that shows the effect moving over the body as it
// plays; with --watch, writes it again whenever the pattern changes.
class PreviewCommand {
public:
    // args[0] is "preview". Returns an ExitStatus.
    static int run(int argc, char** argv);
};
