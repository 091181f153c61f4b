// libFuzzer target: every received message, whatever its bytes, is judged
// without reading or writing outside a buffer, on the host side (the three
// links' validation) and on the emulated vest's side.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/Logger.h"
#include "protocol/Framing.h"
#include "tools/emulator/VestCore.h"
#include "transport/HidComUdp.h"

namespace {

class FuzzedLink : public HidComUdp {
public:
    // The datagram as the WiFi link receives it (truncated to the receive
    // buffer, with its real length), then the USB and Bluetooth checks.
    void feed(const uint8_t* data, std::size_t size)
    {
        m_rxBuffer.fill(0xA5);
        std::memcpy(m_rxBuffer.data(), data, std::min(size, m_rxBuffer.size()));
        const int length = checkReceivedMessageValidity(static_cast<int>(size));
        if (length > 0) {
            // What the host reads from a valid answer.
            volatile uint32_t value = Framing::readU32(m_rxBuffer.data(), Framing::kHeaderSize);
            (void)value;
            if (is(m_rxBuffer[0], answerTo(MessageId::Version)))
                (void)Framing::versionText(m_rxBuffer.data());
        }
        (void)validateReceived("Fuzz");
        (void)validateReceived("Fuzz", static_cast<int>(std::min(size, m_rxBuffer.size())));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool silenced = (Logger::setLogCallback(nullptr), true);
    (void)silenced;
    static FuzzedLink link;
    static korvane::emulator::VestCore vest;

    link.feed(data, size);
    (void)vest.handle(data, size);
    return 0;
}
