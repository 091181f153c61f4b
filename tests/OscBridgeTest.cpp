// The OSC bridge with a recorder in place of the SDK: which plays and volume
// changes the messages become, how values are read, bundles, releases, and
// what a sender cannot make the bridge do.
#include <gtest/gtest.h>

#include <lo/lo.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tools/korvane/OscBridge.h"

using namespace std::chrono_literals;

namespace {

using Clock = OscBridge::Clock;

// What the bridge asked of the SDK.
class Recorder : public IVestOutput {
public:
    // Each method records its arguments, and where an id is returned it is the record's index, so
    // ids count up from 0 per kind of call. This is why every volume change in the first test
    // names effect 0: the single play returned index 0.
    int load(const std::string& json) override
    {
        loaded.push_back(json);
        return static_cast<int>(loaded.size()) - 1;
    }
    // Only the pattern id and the volume are kept from the properties, which is all the tests
    // compare.
    int play(int patternId, const kvn_effect_properties_t& properties) override
    {
        plays.push_back({patternId, properties.volume});
        return static_cast<int>(plays.size()) - 1;
    }
    void setVolume(int effectId, float percent) override { volumes.push_back({effectId, percent}); }
    // The float passed to stop is ignored; only which effect was stopped is recorded.
    void stop(int effectId, float) override { stops.push_back(effectId); }
    void stopAll() override { ++stopAlls; }

    // One record type serves two lists: in plays the id is a pattern id, in volumes it is an
    // effect id.
    struct Call {
        int id;
        float volume;
    };
    std::vector<std::string> loaded;
    std::vector<Call> plays;
    std::vector<Call> volumes;
    std::vector<int> stops;
    int stopAlls = 0;
};

// A datagram as a sender makes it, through liblo.
class Datagram {
public:
    // Takes the liblo message and frees it in the destructor, so a temporary Datagram serialises a
    // message once and then disposes of it.
    explicit Datagram(lo_message message) : m_message(message) {}
    ~Datagram() { lo_message_free(m_message); }
    std::vector<unsigned char> bytes(const char* address) const
    {
        // lo_message_length gives the serialised size for this address, so the buffer is sized
        // exactly before lo_message_serialise fills it.
        std::vector<unsigned char> data(lo_message_length(m_message, address));
        std::size_t size = data.size();
        lo_message_serialise(m_message, address, data.data(), &size);
        return data;
    }

private:
    lo_message m_message;
};

// Builds a message with one float argument; the temporary Datagram frees it once the bytes are
// taken.
std::vector<unsigned char> floatMessage(const char* address, float value)
{
    lo_message message = lo_message_new();
    lo_message_add_float(message, value);
    return Datagram(message).bytes(address);
}

class OscBridgeTest : public ::testing::Test {
protected:
    // The time defaults to now; the time-out test passes explicit times so that its ticks are
    // measured from one fixed start.
    void send(const std::vector<unsigned char>& datagram, Clock::time_point at = Clock::now())
    {
        bridge.handleDatagram(datagram.data(), datagram.size(), at);
    }

    // Members are constructed in declaration order, so mapping and vest exist before bridge is
    // built from them.
    OscMapping mapping = OscMapping::defaults();
    Recorder vest;
    OscBridge bridge{mapping, vest};
};

} // namespace

TEST_F(OscBridgeTest, HundredsOfMessagesToOneAddressDriveOneEffect)
{
    // Values cycle through 1 to 100 percent as 0.01 to 1.0; i = 1 gives 2 / 100 = 0.02, the first
    // level sent.
    for (int i = 1; i <= 500; ++i)
        send(floatMessage("/korvane/actuator/4", static_cast<float>(i % 100 + 1) / 100.0f));
    ASSERT_EQ(vest.loaded.size(), 1u);
    // Actuator 4 becomes a pattern whose weights list has 100 at index 4 and 0 elsewhere.
    EXPECT_NE(vest.loaded[0].find("\"weights\":[0,0,0,0,100,0"), std::string::npos) << vest.loaded[0];
    ASSERT_EQ(vest.plays.size(), 1u);
    EXPECT_FLOAT_EQ(vest.plays[0].volume, 2.0f); // the first value, 0.02
    // 499 is the 500 messages minus the first, which started the effect with a play instead of a
    // volume change.
    EXPECT_EQ(vest.volumes.size(), 499u);
    for (const auto& change : vest.volumes)
        ASSERT_EQ(change.id, 0);
    EXPECT_FLOAT_EQ(vest.volumes.back().volume, 1.0f); // 500 % 100 + 1 = 1 percent
    EXPECT_EQ(bridge.counters().messages, 500u);
    EXPECT_EQ(bridge.activeLevels(), 1);
}

TEST_F(OscBridgeTest, ValuesAreReadFromEveryNumericAndBooleanType)
{
    struct Case {
        const char* name;
        void (*add)(lo_message);
        float volume; // NaN: refused, nothing changes
        bool bad;
    };
    // A NaN volume marks the cases that must record no volume change.
    const float nothing = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"float 0.5", [](lo_message m) { lo_message_add_float(m, 0.5f); }, 50.0f, false},
        {"double 0.25", [](lo_message m) { lo_message_add_double(m, 0.25); }, 25.0f, false},
        {"int 1", [](lo_message m) { lo_message_add_int32(m, 1); }, 100.0f, false},
        {"int64 0", [](lo_message m) { lo_message_add_int64(m, 0); }, 0.0f, false},
        {"true", [](lo_message m) { lo_message_add_true(m); }, 100.0f, false},
        {"false", [](lo_message m) { lo_message_add_false(m); }, 0.0f, false},
        {"1.5, clamped", [](lo_message m) { lo_message_add_float(m, 1.5f); }, 100.0f, true},
        {"-3, clamped", [](lo_message m) { lo_message_add_int32(m, -3); }, 0.0f, true},
        {"a string", [](lo_message m) { lo_message_add_string(m, "0.5"); }, nothing, true},
        {"NaN", [](lo_message m) { lo_message_add_float(m, std::nanf("")); }, nothing, true},
        {"no argument", [](lo_message) {}, nothing, true},
    };
    // Each case gets its own recorder and bridge, so the counters and recordings start empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        OscBridge fresh(mapping, recorder);
        // A first level of 0.1 starts the effect; the case changes it.
        fresh.handleDatagram(floatMessage("/korvane/actuator/0", 0.1f).data(),
                             floatMessage("/korvane/actuator/0", 0.1f).size(), Clock::now());
        lo_message message = lo_message_new();
        c.add(message);
        const auto bytes = Datagram(message).bytes("/avatar/parameters/KorvaneA00");
        fresh.handleDatagram(bytes.data(), bytes.size(), Clock::now());
        // Clamped values still take effect but are counted as bad; refused values are counted as
        // bad and change nothing.
        EXPECT_EQ(fresh.counters().bad, c.bad ? 1u : 0u);
        if (std::isnan(c.volume)) {
            EXPECT_TRUE(recorder.volumes.empty());
        } else {
            // The avatar parameter and /korvane/actuator/0 are two bindings: two effects.
            ASSERT_EQ(recorder.plays.size() + recorder.volumes.size(), c.volume > 0.0f ? 2u : 1u);
            // A positive level makes the avatar binding start its own effect, so its play carries
            // the case's volume. At 0, nothing is played, and only the actuator/0 play is counted.
            if (c.volume > 0.0f) {
                EXPECT_FLOAT_EQ(recorder.plays.back().volume, c.volume);
            }
        }
    }
}

TEST_F(OscBridgeTest, BundlesAreOpenedAndBrokenDatagramsCounted)
{
    // Both messages sit in one immediate bundle and go to different actuators, so they give two
    // plays and count as two messages.
    lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_message first = lo_message_new();
    lo_message_add_float(first, 0.5f);
    lo_message second = lo_message_new();
    lo_message_add_float(second, 0.7f);
    lo_bundle_add_message(bundle, "/korvane/actuator/1", first);
    lo_bundle_add_message(bundle, "/korvane/actuator/2", second);
    std::vector<unsigned char> data(lo_bundle_length(bundle));
    std::size_t size = data.size();
    lo_bundle_serialise(bundle, data.data(), &size);
    // lo_bundle_free_recursive also frees the messages added to the bundle, so first and second
    // are not freed separately.
    lo_bundle_free_recursive(bundle);

    send(data);
    EXPECT_EQ(vest.plays.size(), 2u);
    EXPECT_EQ(bridge.counters().messages, 2u);

    data.resize(data.size() - 4); // the last element runs past the end
    send(data);
    // An address followed by bytes that do not make up a message. Together with the truncated
    // bundle, this accounts for the two bad datagrams.
    const std::vector<unsigned char> garbage = {'/', 'x', 0, 0, 0xff, 0xfe};
    send(garbage);
    EXPECT_EQ(bridge.counters().bad, 2u);
}

TEST_F(OscBridgeTest, ASilentSenderIsReleasedAndANewMessageCatchesUp)
{
    const auto start = Clock::now();
    send(floatMessage("/korvane/actuator/5", 1.0f), start);
    // The ticks pass 2.0 as the time-out. At 2050 ms the sender has been silent for 50 ms beyond
    // it, half the release, so the volume is near 50.
    bridge.tick(start + 1s, 2.0); // within the time-out: nothing
    EXPECT_TRUE(vest.volumes.empty());
    bridge.tick(start + 2050ms, 2.0); // half the 0.1 s release
    ASSERT_EQ(vest.volumes.size(), 1u);
    EXPECT_NEAR(vest.volumes[0].volume, 50.0f, 1.0f);
    // At 2200 ms the release is over: the volume reaches 0 and the level is no longer active.
    bridge.tick(start + 2200ms, 2.0);
    EXPECT_FLOAT_EQ(vest.volumes.back().volume, 0.0f);
    EXPECT_EQ(bridge.activeLevels(), 0);
    // The effect was released but not stopped, so the new level comes as a volume change on it,
    // with no second play.
    send(floatMessage("/korvane/actuator/5", 0.3f), start + 3s);
    EXPECT_NEAR(vest.volumes.back().volume, 30.0f, 1e-4);
    EXPECT_EQ(vest.plays.size(), 1u) << "the same effect, turned up again";
}

TEST_F(OscBridgeTest, PlayAndStopByName)
{
    lo_message play = lo_message_new();
    lo_message_add_string(play, "heartbeat");
    lo_message_add_float(play, 60.0f);
    // A name and a volume play the named pattern at that volume and count as a trigger.
    send(Datagram(play).bytes("/korvane/play"));
    ASSERT_EQ(vest.plays.size(), 1u);
    EXPECT_FLOAT_EQ(vest.plays[0].volume, 60.0f);
    EXPECT_EQ(bridge.counters().triggers, 1u);

    // Only regular files are read: a device or a folder is refused at once.
    for (const char* name : {"/dev/zero", "/", "no-such-pattern"}) {
        // Each of the three names is refused without a play, giving three bad counts.
        lo_message other = lo_message_new();
        lo_message_add_string(other, name);
        send(Datagram(other).bytes("/korvane/play"));
    }
    EXPECT_EQ(vest.plays.size(), 1u);
    EXPECT_EQ(bridge.counters().bad, 3u);

    // /korvane/stop with no arguments becomes a single stopAll.
    send(Datagram(lo_message_new()).bytes("/korvane/stop"));
    EXPECT_EQ(vest.stopAlls, 1);
    send(floatMessage("/korvane/unknown", 1.0f));
    EXPECT_EQ(bridge.counters().unknown, 1u);
    // takeNotices empties the list it returns, so the second call finds nothing.
    const auto notices = bridge.takeNotices();
    EXPECT_EQ(notices.size(), 4u);
    EXPECT_TRUE(bridge.takeNotices().empty()) << "each notice once";
}
