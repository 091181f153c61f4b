/*
 * Builds the transport of each link, gathers what each selected link's scan finds, and keeps the
 * result in three forms: the FoundVest list, C records linked for the application, and a per-link
 * map from serial number to address for the next connection.
 */
#include "transport/LinkScan.h"

#include "transport/HidComBT.h"
#include "transport/HidComUdp.h"
#include "transport/HidComUsb.h"

std::unique_ptr<IHidCom> LinkScan::makeTransport(kvn_output_t link)
{
    switch (link) {
    case eUsb: return std::make_unique<HidComUsb>();
    case eWifi: return std::make_unique<HidComUdp>();
    case eBluetooth: return std::make_unique<HidComBT>();
    default: return nullptr;
    }
}

std::vector<FoundVest> LinkScan::collect(kvn_output_t output, const TransportFactory& factory)
{
    std::vector<FoundVest> found;
    for (kvn_output_t link : kLinkOrder) {
        if (!selects(output, link))
            continue;
        // A null transport, which makeTransport gives for any other link value, is skipped;
        // scanDevices' code is ignored, and whatever it appended stays.
        if (auto transport = factory(link))
            transport->scanDevices(found);
    }
    return found;
}

void LinkScan::publish(std::vector<FoundVest> found)
{
    m_found = std::move(found);
    m_addresses.clear();
    m_records.clear();
    m_records.reserve(m_found.size());
    for (const FoundVest& vest : m_found) {
        m_addresses[vest.link].emplace(vest.identity.serialNumber, vest.address);
        // version.c_str() points into m_found, so the records stay valid only until the next
        // publish.
        m_records.push_back(
            {vest.link, vest.identity.serialNumber, vest.identity.type, vest.identity.version.c_str(), nullptr});
    }
    // Linked after the vector is filled; the last record's next stays null.
    for (std::size_t i = 0; i + 1 < m_records.size(); ++i)
        m_records[i].next = &m_records[i + 1];
}

kvn_device_info_t* LinkScan::first()
{
    return m_records.empty() ? nullptr : m_records.data();
}

std::string LinkScan::addressOf(kvn_output_t link, unsigned int serialNumber) const
{
    const auto onLink = m_addresses.find(link);
    if (onLink == m_addresses.end())
        return {};
    const auto address = onLink->second.find(serialNumber);
    return address == onLink->second.end() ? std::string() : address->second;
}
