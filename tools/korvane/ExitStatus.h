#pragma once

// Exit statuses of every korvane subcommand, stable for scripts.
enum ExitStatus : int {
    kExitOk = 0,          // done
    kExitFailed = 1,      // the work failed: invalid pattern, no vest found, connection or play refused
    kExitUsage = 2,       // bad command line, or a file that cannot be read or written
    kExitInterrupted = 130 // stopped by Ctrl-C (SIGINT) or SIGTERM, after a clean stop
};
