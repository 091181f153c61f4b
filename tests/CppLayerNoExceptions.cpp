// KorvaneSDK.hpp in a program built without exceptions or RTTI, as Unreal
// Engine modules are by default: the forms with korvane::Error& report what
// the others would throw. No vest needed: nothing here sends a datagram.
#include <KorvaneSDK.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// Count of failed expectations; main turns any nonzero count into exit status 1, so a failure
// shows without a test framework.
int g_failures = 0;

// Records a failure instead of stopping, so every later check still runs and each failing one
// prints its description to stderr.
void expect(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++g_failures;
    }
}

} // namespace

int main()
{
    using namespace std::chrono_literals;
    korvane::setLogHandler(nullptr); // no log file
    korvane::Error error;
    // The error-reporting form of create. On success the Error stays empty and the Sdk converts to
    // true; the check also needs a nonnegative id.
    korvane::Sdk sdk = korvane::Sdk::create("", error);
    expect(!error && sdk && sdk.id() >= 0, "create() makes an instance");

    korvane::Pattern refused = sdk.loadPattern("{\"tracks\": []}", error);
    expect(!refused, "a refused pattern is empty");
    expect(error.code() == eCoreInvalidKvx, "a refused pattern reports eCoreInvalidKvx");
    expect(error.text() == "Core - Invalid kvx file", "the error carries the code's text");
    expect(error.function() == "kvn_loadPatternFromJSON", "the error names the C function");
    expect(!error.detail().empty(), "the error carries the library's reason");

    // The same Error object is reused for every call. A call overwrites it, and the later load of
    // a valid pattern expects it cleared, so each check reads only the call just made.
    sdk.play(refused, korvane::EffectProperties(), error);
    expect(error.code() == eInvalidParam, "playing an empty pattern reports eInvalidParam");

    const korvane::Pattern pattern = sdk.loadPattern(
        "{\"duration\": 0.5, \"tracks\": [{\"volume\": 100, \"samples\": [{\"timestamp\": 0, \"maxDuration\": 0.5,"
        " \"preDelay\": 0, \"postDelay\": 0, \"repeatCount\": 1, \"repeatSpat\": false, \"signalIndex\": 108,"
        " \"speed\": 1, \"startCrop\": 0, \"stopCrop\": 0, \"volumeKeyframes\": [], \"spatKeyframes\":"
        " [{\"timestamp\": 0, \"weights\": [100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}]}]}]}",
        error);
    expect(!error && pattern, "a valid pattern loads");
    korvane::Effect effect = pattern.play(korvane::EffectProperties(), error);
    expect(!error && effect.playing(), "an effect plays (waiting for a stream)");
    // A zero fade stops at once. wait(1s) is true only if the effect has ended within that second.
    effect.stop(0s, error);
    expect(!error && effect.wait(1s), "a stopped effect ends");

    korvane::Sdk moved = std::move(sdk);
    // Calling on the moved-from sdk is deliberate. It holds no instance any more, so the call
    // reports eNoInstance and does not reach the instance now owned by moved.
    sdk.disconnect(error);
    expect(error.code() == eNoInstance, "a moved-from Sdk reports eNoInstance");

    if (g_failures == 0)
        std::printf("C++ layer without exceptions: ok\n");
    // The exit status carries the result: 0 when every expectation held, 1 otherwise.
    return g_failures == 0 ? 0 : 1;
}
