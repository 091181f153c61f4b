// Several instances used from several threads at once through the C
// interface, against emulated vests over WiFi in a private network
// namespace. Run under ThreadSanitizer by scripts/sanitize.sh thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <KorvaneSDK.h>

#include "support/ConnectionCalls.h"
#include "support/PatternDocuments.h"
#include "support/VestNetworkTest.h"

using namespace std::chrono_literals;

namespace {

// Builds a one-sample pattern with 20 weights, 100 on the given actuator and 0 on all others, and
// a repeatCount of 0. The actuator must be below 20.
std::string endlessOn(int actuator)
{
    PatternDocuments::Sample s;
    s.weights.assign(20, 0.0);
    s.weights[static_cast<std::size_t>(actuator)] = 100.0;
    s.repeatCount = 0;
    return PatternDocuments::pattern({s});
}

// Squared samples sent to one actuator, summed over every block the vest received; blocks without
// that channel are skipped, so an actuator that was never driven gives exactly 0.
double energyOn(const korvane::emulator::VestCore& vest, std::size_t actuator)
{
    double sum = 0.0;
    for (const auto& block : vest.blocks())
        if (actuator < block.samples.size())
            for (double v : block.samples[actuator])
                sum += v * v;
    return sum;
}

class Concurrency : public VestNetworkTest {};

} // namespace

// Two instances stream to two vests from two threads while a third thread
// creates, uses and frees instances; all of them read the texts of the
// library at the same time. Every text read is the reader's own.
TEST_F(Concurrency, TwoInstancesStreamWhileAThirdComesAndGoes)
{
    // Distinct serials and version texts, so a text from the wrong instance shows up in the
    // checks.
    auto& first = addVest({.serialNumber = 101, .version = "FW one"});
    auto& second = addVest({.serialNumber = 202, .version = "FW two"});
    std::atomic<bool> done{false};
    // Counts streamers that reached their loop or gave up; the main thread waits for it to reach
    // 2.
    std::atomic<int> streaming{0};
    // One slot per thread, so no two threads write the same string; an empty string means no
    // problem.
    std::vector<std::string> problems(3);

    auto streamer = [&](std::size_t index, uint32_t serial, const char* version, int actuator) {
        std::string& problem = problems[index];
        const int sdk = kvn_createSDKInstance("");
        ConnectionCalls calls;
        kvn_setConnectionCallback(sdk, &ConnectionCalls::record, &calls);
        const std::string serialText = std::string(kvn_serialNumberToString(serial));
        // calls.wait(1) returns the first connection callback, which must be eConnected.
        if (kvn_connectDevice(sdk, eWifi, serial) != 0 || calls.wait(1)[0] != eConnected) {
            problem = "no connection to " + serialText;
            // Counted on failure too, so the main thread does not wait out its full timeout.
            ++streaming;
            kvn_freeSDKInstance(sdk);
            return;
        }
        const std::string asString = kvn_getKorvaneSerialNumberAsString(sdk);
        if (asString == "noDeviceConnected")
            problem = "connected without a serial number";
        kvn_effect_properties_t props;
        kvn_defaultEffectProperties(&props);
        const int pattern = kvn_loadPatternFromJSON(sdk, endlessOn(actuator).c_str());
        if (kvn_playEffect(sdk, pattern, props) < 0)
            problem = "play refused";
        ++streaming;
        // While the other threads do the same, each pass compares the library's texts with this
        // thread's own copies, so a text belonging to another instance or thread is caught here.
        while (!done) {
            if (kvn_getKorvaneSerialNumberAsString(sdk) != asString)
                problem = std::string("serial text read ") + kvn_getKorvaneSerialNumberAsString(sdk);
            if (std::string(kvn_getKorvaneVersion(sdk)) != version)
                problem = std::string("version read ") + kvn_getKorvaneVersion(sdk);
            if (kvn_serialNumberToString(serial) != serialText)
                problem = "serialNumberToString gave another thread's text";
            if (std::string(kvn_getSDKVersion()) != "1.6.2")
                problem = "SDK version text";
            std::this_thread::sleep_for(1ms);
        }
        kvn_disconnectDevice(sdk);
        // The second callback must be the disconnection.
        if (calls.wait(2)[0] != eDisconnected)
            problem = "no disconnection";
        kvn_freeSDKInstance(sdk);
    };

    std::thread a(streamer, 0, 101u, "FW one", 3);
    std::thread b(streamer, 1, 202u, "FW two", 7);
    std::thread churn([&] {
        int rounds = 0;
        // At least five rounds run even if done is set early.
        while (!done || rounds < 5) {
            const int id = kvn_createSDKInstance("");
            if (id < 0) {
                problems[2] = "could not create an instance";
                return;
            }
            const int pattern = kvn_loadPatternFromJSON(id, endlessOn(1).c_str());
            if (pattern < 0)
                problems[2] = "pattern refused";
            if (std::string(kvn_getKorvaneVersion(id)) != "noDeviceConnected")
                problems[2] = std::string("version of an unconnected instance read ") + kvn_getKorvaneVersion(id);
            kvn_freeSDKInstance(id);
            // After the free, the id must answer 0xFFFFFFFF rather than a live serial.
            if (kvn_getKorvaneSerialNumber(id) != 0xFFFFFFFF)
                problems[2] = "a freed id still answers";
            ++rounds;
        }
    });

    // Waits up to 5 s (500 × 10 ms) for both streamers, then lets everything run for another 1.5
    // s.
    for (int i = 0; i < 500 && streaming < 2; ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(1500ms);
    done = true;
    a.join();
    b.join();
    churn.join();

    for (const auto& problem : problems)
        EXPECT_EQ(problem, "");
    // Each vest received energy only on its own streamer's actuator (3 and 7), so no instance's
    // samples reached the other vest.
    EXPECT_GT(energyOn(*first.core, 3), 1.0);
    EXPECT_EQ(energyOn(*first.core, 7), 0.0);
    EXPECT_GT(energyOn(*second.core, 7), 1.0);
    EXPECT_EQ(energyOn(*second.core, 3), 0.0);
}
