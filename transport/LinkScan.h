#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <KorvaneSDK.h>

#include "transport/IHidCom.h"

// The links a scan visits, and what the last scan found: the records handed
// to the application and, per link, the address of each serial number for
// the next connection. Not thread-safe: the owner guards it.
class LinkScan {
public:
    // Makes the transport of one link; tests may substitute their own.
    using TransportFactory = std::function<std::unique_ptr<IHidCom>(kvn_output_t link)>;

    // Links in the order a scan visits them and a connection tries them.
    static constexpr kvn_output_t kLinkOrder[] = {eUsb, eWifi, eBluetooth};

    // The real transport of a link: USB HID, WiFi UDP or Bluetooth RFCOMM.
    static std::unique_ptr<IHidCom> makeTransport(kvn_output_t link);
    static bool selects(kvn_output_t output, kvn_output_t link) { return output == eAutodetect || output == link; }
    // Asks every selected link in turn. Slow (a WiFi discovery alone takes a
    // second): call it without holding a lock.
    static std::vector<FoundVest> collect(kvn_output_t output, const TransportFactory& factory);

    // Replaces the results with what a scan found.
    void publish(std::vector<FoundVest> found);
    void clear() { publish({}); }
    // The first record, linked to the others; null when nothing was found.
    kvn_device_info_t* first();
    // Where the vest with this serial number was found on this link; empty when it was not.
    std::string addressOf(kvn_output_t link, unsigned int serialNumber) const;

private:
    std::vector<FoundVest> m_found;
    // Point into m_found.
    std::vector<kvn_device_info_t> m_records;
    // The first found keeps its address.
    std::map<kvn_output_t, std::map<unsigned int, std::string>> m_addresses;
};
