// main() of the test programs that talk over WiFi: the process enters a
// private network namespace before any thread starts, so nothing it sends
// can reach the machine's own interfaces.
#include <gtest/gtest.h>

#include "support/NetworkNamespace.h"
#include "support/VestNetworkTest.h"

int main(int argc, char** argv)
{
    VestNetworkTest::noNetworkReason() = enterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
