/*
 * The probe's thread plays markers and pauses every effect while the connection streams, and
 * onBlock, on the emulator's thread, moves the current phase along under m_lock and wakes the
 * waiting step through m_changed. load must succeed before start, since every measurement plays
 * m_marker. Each measurement keeps the lock only while it reads or changes state, never across an
 * SDK call. The counts pile up in m_figures until take hands them over and resets them.
 */
#include "soak/BodyProbe.h"

#include <KorvaneSDK.h>

#include <algorithm>
#include <utility>

#include "bench/PlacedEffect.h"
#include "soak/FaultInjector.h"
#include "soak/SessionSdk.h"

using namespace std::chrono_literals;

namespace {

// A row counts as loud as soon as one sample is not exactly zero; an empty row counts as silent.
bool loud(const std::vector<double>& samples)
{
    return std::any_of(samples.begin(), samples.end(), [](double s) { return s != 0.0; });
}

} // namespace

// The three references are read by the thread and by onBlock, so they must outlive the probe; the
// seed makes the sequence of gaps and pauses repeatable.
BodyProbe::BodyProbe(SessionSdk& sdk, const FaultInjector& faults, const std::atomic<bool>& streaming, uint32_t seed)
    : m_sdk(sdk), m_faults(faults), m_streaming(streaming), m_random(seed)
{
}

BodyProbe::~BodyProbe()
{
    // The thread runs member functions on this object, so it is joined before any member is
    // destroyed.
    stop();
}

bool BodyProbe::load()
{
    // 110 Hz sine, 0.1 s, full level.
    m_marker = m_sdk.load(placedEffect(kMarkerActuator, 123, 0.1, false, 100));
    return m_marker >= 0;
}

void BodyProbe::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread(&BodyProbe::run, this);
}

void BodyProbe::stop()
{
    // Signalled before the join so that the rest in run wakes at once instead of finishing its
    // gap.
    m_stop.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void BodyProbe::run()
{
    std::uniform_int_distribution<int> gapMs(250, 750);
    std::uniform_int_distribution<int> pauseGapMs(20000, 60000);
    // The first pause comes 20 to 60 s after the thread starts, never at once.
    auto nextPause = Clock::now() + std::chrono::milliseconds(pauseGapMs(m_random));
    while (m_stop.rest(std::chrono::milliseconds(gapMs(m_random)))) {
        // While not streaming, nextPause is left alone, so a pause that fell due meanwhile runs on
        // the first streaming turn.
        if (!m_streaming)
            continue;
        if (Clock::now() >= nextPause) {
            // A pause takes the place of a measurement, so no marker is playing while it lasts.
            pauseAll();
            nextPause = Clock::now() + std::chrono::milliseconds(pauseGapMs(m_random));
        } else {
            measure();
        }
    }
}

void BodyProbe::measure()
{
    {
        std::lock_guard lock(m_lock);
        // Set before play, so that a loud block arriving even before play returns is still caught.
        m_phase = Phase::Playing;
        m_seen = false;
    }
    kvn_effect_properties_t props;
    kvn_defaultEffectProperties(&props);
    Clock::time_point returned;
    const int effect = m_sdk.play(m_marker, props, &returned);
    std::unique_lock lock(m_lock);
    if (effect < 0) { // counted by the SDK wrapper
        m_phase = Phase::Idle;
        return;
    }
    // The predicate guards against spurious wakeups; for example, returned at t and m_arrival at t
    // + 35 ms records 35.0.
    if (m_changed.wait_for(lock, 1s, [&] { return m_seen; })) {
        if (m_faults.during(returned, m_arrival))
            ++m_figures.inFault;
        else
            m_figures.bodyMs.push_back(std::chrono::duration<double, std::milli>(m_arrival - returned).count());
    } else {
        ++(m_faults.during(returned, Clock::now()) ? m_figures.lostInFault : m_figures.lost);
    }
    // Stop it (it may have ended already) and wait for the actuator to fall silent.
    m_phase = Phase::Stopping;
    m_quiet = false;
    // While the SDK call runs, no arrival can be later than max, so silent blocks before the
    // stop's return are ignored.
    m_since = Clock::time_point::max();
    // The lock is released across the call, because onBlock needs it to keep recording blocks
    // meanwhile.
    lock.unlock();
    m_sdk.stop(effect, 0.0f);
    lock.lock();
    m_since = Clock::now();
    // A vest that asks for nothing (a fault, a lost connection) shows nothing either way.
    const bool quiet = m_changed.wait_for(lock, 1s, [&] { return m_quiet; });
    // A stop counts as not silenced only when the connection still streams and no fault touched
    // the wait.
    if (!quiet && m_streaming && !m_faults.during(m_since, Clock::now()))
        ++m_figures.notSilenced;
    m_phase = Phase::Idle;
}

void BodyProbe::pauseAll()
{
    {
        std::lock_guard lock(m_lock);
        m_phase = Phase::Paused;
        // The same max trick: nothing is counted as loud until the pause call has returned.
        m_since = Clock::time_point::max();
    }
    m_sdk.pauseAll();
    {
        std::lock_guard lock(m_lock);
        m_since = Clock::now();
        ++m_figures.pauses;
    }
    // The rest's result is ignored, so effects are resumed even when stop arrives during the
    // pause.
    m_stop.rest(std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 1500)(m_random)));
    {
        std::lock_guard lock(m_lock);
        // Idle comes before resumeAll, so loud marker-actuator blocks after the resume count as
        // stray, not as loud while paused.
        m_phase = Phase::Idle;
    }
    m_sdk.resumeAll();
}

void BodyProbe::onBlock(const korvane::emulator::DecodedBlock& block, Clock::time_point arrival)
{
    // Blocks with too few rows to hold actuator 19 are ignored.
    if (block.samples.size() <= kMarkerActuator)
        return;
    const bool markerLoud = loud(block.samples[kMarkerActuator]);
    std::lock_guard lock(m_lock);
    switch (m_phase) {
    case Phase::Idle:
        if (markerLoud)
            ++m_figures.strayBlocks;
        return;
    case Phase::Playing:
        // Only the first loud block of a marker sets its arrival.
        if (m_seen || !markerLoud)
            return;
        m_seen = true;
        m_arrival = arrival;
        break;
    case Phase::Stopping:
        // Only a silent block arriving after the stop returned settles the wait.
        if (m_quiet || markerLoud || arrival < m_since)
            return;
        m_quiet = true;
        break;
    case Phase::Paused:
        // Rendered after the pause returned: its request came later.
        if (arrival - block.latency > m_since &&
            std::any_of(block.samples.begin(), block.samples.end(), [](const auto& s) { return loud(s); }))
            ++m_figures.loudWhilePaused;
        return;
    }
    // Reached only from Playing and Stopping, the two phases that measure waits on.
    m_changed.notify_all();
}

void BodyProbe::Figures::add(const Figures& other)
{
    bodyMs.insert(bodyMs.end(), other.bodyMs.begin(), other.bodyMs.end());
    inFault += other.inFault;
    lost += other.lost;
    lostInFault += other.lostInFault;
    notSilenced += other.notSilenced;
    strayBlocks += other.strayBlocks;
    loudWhilePaused += other.loudWhilePaused;
    pauses += other.pauses;
}

BodyProbe::Figures BodyProbe::take()
{
    std::lock_guard lock(m_lock);
    // Hands over everything gathered since the last call and starts again from zero.
    return std::exchange(m_figures, Figures{});
}
