#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A program run by a test, its standard output and error captured. The
// child is killed and reaped when the object goes away, and killed by the
// kernel when the thread that started it ends: start a child that must
// outlive a step on a thread that outlives it too (the test's own).
class ChildProcess {
public:
    struct Result {
        int exitStatus = -1; // exit code, or 128 + signal number
        std::string out;
        std::string err;
    };

    // Starts argv[0] (a path) with argv, in workingDirectory when not empty.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& workingDirectory = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs a program to its end (killed after timeoutSeconds).
    static Result run(const std::vector<std::string>& argv, double timeoutSeconds = 60.0,
                      const std::string& workingDirectory = {});

    pid_t pid() const { return m_pid; }
    void signal(int signalNumber);
    // Output read so far (reads what is available without waiting).
    const std::string& outputSoFar();
    // Standard error read so far, the same way.
    const std::string& errorSoFar();
    // Waits for the end, killing the child after timeoutSeconds.
    Result wait(double timeoutSeconds = 60.0);

private:
    void drain(int timeoutMs);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    Result m_result;
    bool m_done = false;
};
