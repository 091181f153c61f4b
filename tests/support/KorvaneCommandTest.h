#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"

// A test of one korvane command run as a user runs it: the built program,
// on files the test writes into a directory of its own, which goes after
// the test.
class KorvaneCommandTest : public ::testing::Test {
protected:
    // binary: the korvane program; command: such as "render".
    KorvaneCommandTest(std::string binary, std::string command);

    void SetUp() override;
    void TearDown() override;

    const std::string& directory() const { return m_dir; }
    // A file in the directory.
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    // Runs `korvane COMMAND args...` to its end (killed after two minutes).
    ChildProcess::Result run(std::vector<std::string> args) const;
    // Runs a command line the command must refuse: exit status 2, one line
    // on standard error that says says, and nothing written to notWritten.
    void expectRefused(const std::vector<std::string>& args, const std::string& says,
                       const std::string& notWritten) const;

private:
    std::string m_binary;
    std::string m_command;
    std::string m_dir;
};
