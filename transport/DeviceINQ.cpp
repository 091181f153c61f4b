/*
 * Lists the Bluetooth devices in range: picks the default local adapter, opens it, runs one
 * inquiry that flushes the cache, then asks each responder for its name with a bounded wait. The
 * open adapter and the inquiry's result buffer are each held by an owner that releases them on
 * every exit, whether by return or by throw.
 */
#include "transport/DeviceINQ.h"

#include <cerrno>
#include <cstring>

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>

#include "transport/BluetoothException.h"

namespace {

// Most responses hci_inquiry may report, so count never exceeds this.
constexpr int kMaxResponses = 255;
constexpr int kNameSize = 248;
// A device that never answers the name request would otherwise hold the
// inquiry, and with it the whole scan, forever.
constexpr int kNameTimeoutMs = 5000;

// An open local adapter, closed when it goes out of scope.
class HciDevice {
public:
    explicit HciDevice(int descriptor) : m_descriptor(descriptor) {}
    ~HciDevice()
    {
        if (m_descriptor >= 0)
            hci_close_dev(m_descriptor);
    }
    HciDevice(const HciDevice&) = delete;
    HciDevice& operator=(const HciDevice&) = delete;

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

struct BtFree {
    void operator()(inquiry_info* responses) const { bt_free(responses); }
};

} // namespace

std::unique_ptr<DeviceINQ> DeviceINQ::Create()
{
    return std::make_unique<DeviceINQ>();
}

std::vector<device> DeviceINQ::Inquire(int length)
{
    const int deviceId = hci_get_route(nullptr);
    if (deviceId < 0)
        throw BluetoothException(std::string("error opening socket - ") + std::strerror(errno));
    // Wrapped before the check, so a descriptor that did open is closed on each later throw.
    HciDevice adapter(hci_open_dev(deviceId));
    if (adapter.get() < 0)
        throw BluetoothException(std::string("error opening socket - ") + std::strerror(errno));

    inquiry_info* raw = nullptr;
    const int count = hci_inquiry(deviceId, length, kMaxResponses, nullptr, &raw, IREQ_CACHE_FLUSH);
    // Owned before count is checked, so the buffer goes to bt_free whether the inquiry succeeded
    // or throws just below.
    std::unique_ptr<inquiry_info, BtFree> responses(raw);
    if (count < 0)
        throw BluetoothException(std::string("Inquiry failed - ") + std::strerror(errno));

    std::vector<device> devices;
    devices.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const inquiry_info& response = responses.get()[i];
        device found;

        char address[19] = {};
        ba2str(&response.bdaddr, address);
        found.address = address;

        char name[kNameSize + 1] = {};
        // A failed or timed-out name read leaves name empty; the device is still listed by its
        // address.
        if (hci_read_remote_name(adapter.get(), &response.bdaddr, kNameSize, name, kNameTimeoutMs) == 0)
            found.name = std::string(name, strnlen(name, kNameSize));
        devices.push_back(std::move(found));
    }
    return devices;
}
