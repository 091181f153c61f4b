// Datagrams as they come off `korvane osc`'s socket, into the bridge with
// the built-in mapping and a recorder in place of the SDK: no input may
// crash it, read out of bounds or hang it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/korvane/OscBridge.h"

namespace {

class Recorder : public IVestOutput {
public:
    int load(const std::string&) override { return m_next++; }
    int play(int, const kvn_effect_properties_t&) override { return m_next++; }
    void setVolume(int, float) override {}
    void stop(int, float) override {}
    void stopAll() override {}

private:
    int m_next = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const OscMapping mapping = OscMapping::defaults();
    Recorder vest;
    OscBridge bridge(mapping, vest);
    const auto now = std::chrono::steady_clock::now();
    bridge.handleDatagram(data, size, now);
    bridge.tick(now + std::chrono::seconds(60), 1.0);
    bridge.takeNotices();
    return 0;
}
