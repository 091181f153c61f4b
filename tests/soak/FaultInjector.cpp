#include "soak/FaultInjector.h"

#include <cstdio>

#include "protocol/Framing.h"
#include "protocol/MessageId.h"
#include "soak/SessionVest.h"
#include "tools/emulator/VestCore.h"

FaultInjector::FaultInjector(SessionVest& vest, uint32_t seed, std::chrono::milliseconds meanGap,
                             Clock::time_point origin)
    : m_vest(vest), m_random(seed), m_meanGap(meanGap), m_origin(origin)
{
}

FaultInjector::~FaultInjector()
{
    stop();
}

void FaultInjector::start()
{
    if (m_meanGap.count() > 0 && !m_thread.joinable())
        m_thread = std::thread(&FaultInjector::run, this);
}

void FaultInjector::stop()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool FaultInjector::pause(Clock::duration d)
{
    std::unique_lock lock(m_lock);
    return !m_wake.wait_for(lock, d, [&] { return m_quit; });
}

void FaultInjector::begin(std::string text)
{
    const auto now = Clock::now();
    std::printf("fault at %9.3f s: %s\n", std::chrono::duration<double>(now - m_origin).count(), text.c_str());
    std::fflush(stdout);
    std::lock_guard lock(m_lock);
    m_windows.push_back({now, Clock::time_point::max(), std::move(text)});
}

void FaultInjector::end()
{
    std::lock_guard lock(m_lock);
    m_windows.back().end = Clock::now();
}

void FaultInjector::run()
{
    using std::chrono::milliseconds;
    std::uniform_int_distribution<long long> gap(m_meanGap.count() / 2, m_meanGap.count() * 3 / 2);
    std::uniform_int_distribution<int> kind(0, 4);
    while (pause(milliseconds(gap(m_random)))) {
        switch (kind(m_random)) {
        case 0: {
            const milliseconds held(std::uniform_int_distribution<int>(20, 80)(m_random));
            begin("drop: everything the vest receives is lost for " + std::to_string(held.count()) + " ms");
            m_vest.core().setDropFraction(1.0);
            pause(held);
            m_vest.core().setDropFraction(0.0);
            end();
            break;
        }
        case 1: {
            const milliseconds held(std::uniform_int_distribution<int>(1000, 3000)(m_random));
            begin("lossy: a fifth of what the vest receives is lost for " + std::to_string(held.count()) + " ms");
            m_vest.core().setDropFraction(0.2);
            pause(held);
            m_vest.core().setDropFraction(0.0);
            end();
            break;
        }
        case 2: {
            const milliseconds held(std::uniform_int_distribution<int>(300, 1500)(m_random));
            begin("quiet: the vest asks for nothing for " + std::to_string(held.count()) + " ms");
            m_vest.core().setAsking(false);
            pause(held);
            m_vest.core().setAsking(true);
            end();
            break;
        }
        case 3: {
            const int jumpMs = std::uniform_int_distribution<int>(20, 200)(m_random);
            begin("jump: the vest's clock jumps " + std::to_string(jumpMs) + " ms ahead");
            m_vest.core().jumpClock(static_cast<uint32_t>(jumpMs) * 1000u);
            end();
            break;
        }
        default: {
            // Taken, it would be answered with a block the vest refuses (over
            // WiFi it would also turn the stream towards its sender).
            std::vector<uint8_t> payload(8);
            Framing::writeU32(payload.data(), 0xFFFFFF00u);
            Framing::writeU32(payload.data() + 4, 10000u);
            auto request = Framing::frame(MessageId::DataRequest, payload);
            request.back() ^= 0x01;
            begin("garbled: the host receives a data request with a wrong CRC");
            const bool sent = m_vest.sendToHost(request);
            const int answered = sent ? m_vest.answersFromHost(std::chrono::milliseconds(100)) : 0;
            end();
            std::lock_guard lock(m_lock);
            m_garbledSent += sent ? 1 : 0;
            m_garbledAnswered += static_cast<std::size_t>(answered);
            break;
        }
        }
    }
}

bool FaultInjector::during(Clock::time_point from, Clock::time_point to) const
{
    std::lock_guard lock(m_lock);
    for (const auto& w : m_windows) {
        const auto end = w.end == Clock::time_point::max() ? w.end : w.end + kMargin;
        if (w.start - kMargin <= to && end >= from)
            return true;
    }
    return false;
}

std::size_t FaultInjector::count() const
{
    std::lock_guard lock(m_lock);
    return m_windows.size();
}

std::size_t FaultInjector::garbledSent() const
{
    std::lock_guard lock(m_lock);
    return m_garbledSent;
}

std::size_t FaultInjector::garbledAnswered() const
{
    std::lock_guard lock(m_lock);
    return m_garbledAnswered;
}
