/*
 * Runs a background thread that, after random gaps, spoils the session vest's emulator core for a
 * while or sends the host a garbled request. begin() and end() bracket every fault, printing it
 * and keeping its time window under m_lock, so during() and the counters can be read from other
 * threads while the injector runs. stop() wakes the thread and joins it, and the destructor calls
 * it.
 */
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
    // A zero mean gap leaves the thread unstarted; the joinable check keeps a second start() from
    // replacing a running thread.
    if (m_meanGap.count() > 0 && !m_thread.joinable())
        m_thread = std::thread(&FaultInjector::run, this);
}

void FaultInjector::stop()
{
    // Signalled before the join so a thread resting in a gap or a hold wakes; a second call, as
    // from the destructor, finds nothing to join.
    m_stop.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void FaultInjector::begin(std::string text)
{
    const auto now = Clock::now();
    // Printed outside the lock, stamped with seconds since m_origin, e.g. "fault at    12.345 s:
    // ...".
    std::printf("fault at %9.3f s: %s\n", std::chrono::duration<double>(now - m_origin).count(), text.c_str());
    std::fflush(stdout);
    std::lock_guard lock(m_lock);
    // The window stays open (end at max) until end(), so during() counts a fault still holding.
    m_windows.push_back({now, Clock::time_point::max(), std::move(text)});
}

void FaultInjector::end()
{
    std::lock_guard lock(m_lock);
    // Only the injector thread pushes windows, so the last one is the fault begun just before.
    m_windows.back().end = Clock::now();
}

void FaultInjector::run()
{
    using std::chrono::milliseconds;
    // A 30 s mean gives gaps drawn from 15 s to 45 s; a kind of 4 falls to the default branch.
    std::uniform_int_distribution<long long> gap(m_meanGap.count() / 2, m_meanGap.count() * 3 / 2);
    std::uniform_int_distribution<int> kind(0, 4);
    // A fault held for a drawn time: set, the wait, then put back.
    auto hold = [&](int lowMs, int highMs, const std::string& what, auto set, auto putBack) {
        const milliseconds held(std::uniform_int_distribution<int>(lowMs, highMs)(m_random));
        begin(what + std::to_string(held.count()) + " ms");
        set();
        // putBack() and end() run whatever rest() returns, so stopping during a hold still
        // restores the core and closes its window.
        m_stop.rest(held);
        putBack();
        end();
    };
    korvane::emulator::VestCore& core = m_vest.core();
    while (m_stop.rest(milliseconds(gap(m_random)))) {
        switch (kind(m_random)) {
        case 0:
            hold(20, 80, "drop: everything the vest receives is lost for ", [&] { core.setDropFraction(1.0); },
                 [&] { core.setDropFraction(0.0); });
            break;
        case 1:
            hold(1000, 3000, "lossy: a fifth of what the vest receives is lost for ",
                 [&] { core.setDropFraction(0.2); }, [&] { core.setDropFraction(0.0); });
            break;
        case 2:
            hold(300, 1500, "quiet: the vest asks for nothing for ", [&] { core.setAsking(false); },
                 [&] { core.setAsking(true); });
            break;
        case 3: {
            const int jumpMs = std::uniform_int_distribution<int>(20, 200)(m_random);
            begin("jump: the vest's clock jumps " + std::to_string(jumpMs) + " ms ahead");
            // The value passed is 1000 times the milliseconds, e.g. 150 ms becomes 150000.
            core.jumpClock(static_cast<uint32_t>(jumpMs) * 1000u);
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
            // Flipping the low bit of the frame's last byte makes the checksum wrong, as the text
            // below states.
            request.back() ^= 0x01;
            begin("garbled: the host receives a data request with a wrong CRC");
            const bool sent = m_vest.sendToHost(request);
            // Answers are counted for 100 ms after a successful send; a failed send counts none
            // and skips the wait.
            const int answered = sent ? m_vest.answersFromHost(std::chrono::milliseconds(100)) : 0;
            end();
            // Under the lock because garbledSent() and garbledAnswered() read these from other
            // threads.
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
        // An open window keeps max as its end, since adding kMargin to max would overflow.
        // Example: a window from 10.000 to 10.050 s matches any interval touching 9.900 to 10.150
        // s.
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
