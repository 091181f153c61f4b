#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "quenra-core/src/fade_out.h"
#include "quenra-core/src/ibuffer_filler.h"
#include "quenra-core/src/utils.h"

namespace qnc {

// Plays a child again and again: an initial delay, the child, then a repeat
// delay before each further play, up to a repeat count (0: without end) and
// a maximum duration from its start (0: none). With the time base flag
// false the delays and the maximum duration are in the child's time (the
// rate is divided by the speed, speed 1 passed down); with it set they are
// in the caller's time and the speed is passed down unchanged.
template <typename T>
class RepeatMgr : public IBufferFiller {
public:
    RepeatMgr(std::unique_ptr<T> child, double initial_delay, double repeat_delay, uint32_t repeat_count,
              double max_duration, bool caller_time_base)
        : m_initial_delay(initial_delay),
          m_repeat_delay(repeat_delay),
          m_repeat_count(repeat_count),
          m_max_duration(max_duration),
          m_child(std::move(child)),
          m_caller_time_base(caller_time_base),
          m_remaining_delay(initial_delay)
    {
    }

    RepeatMgr(const RepeatMgr& other)
        : m_initial_delay(other.m_initial_delay),
          m_repeat_delay(other.m_repeat_delay),
          m_repeat_count(other.m_repeat_count),
          m_max_duration(other.m_max_duration),
          m_child(std::make_unique<T>(*other.m_child)),
          m_caller_time_base(other.m_caller_time_base),
          m_repetition(other.m_repetition),
          m_remaining_delay(other.m_remaining_delay),
          m_elapsed(other.m_elapsed),
          m_idle(other.m_idle)
    {
    }
    RepeatMgr& operator=(const RepeatMgr& other)
    {
        if (this != &other)
            *this = RepeatMgr(other);
        return *this;
    }
    RepeatMgr(RepeatMgr&&) noexcept = default;
    RepeatMgr& operator=(RepeatMgr&&) noexcept = default;

    T& child() { return *m_child; }
    const T& child() const { return *m_child; }

    void set_repeat_delay(double delay) { m_repeat_delay = delay; }
    double repeat_delay() const { return m_repeat_delay; }
    void set_repeat_count(uint32_t count) { m_repeat_count = count; }
    uint32_t repeat_count() const { return m_repeat_count; }
    void set_max_duration(double duration) { m_max_duration = duration; }
    double max_duration() const { return m_max_duration; }
    double elapsed() const { return m_elapsed; }
    void clear_idle() { m_idle = 0; }

    void reset(double t) override
    {
        const double a = m_child->duration();
        if (t < 0.0) {
            m_child->reset(0.0);
            m_repetition = 0;
            m_elapsed = 0.0;
            m_idle = 0;
            m_remaining_delay = m_initial_delay;
            return;
        }
        double c = t - m_initial_delay + m_repeat_delay;
        if (c < 0.0) {
            m_child->reset(0.0);
            m_repetition = 0;
            m_remaining_delay = m_initial_delay - t;
        } else {
            const double cycle = m_repeat_delay + a;
            // A cycle of length 0 (an empty child without delay) resumes at
            // its start rather than dividing by zero.
            if (cycle > 0.0) {
                // At most kPastEveryPlay: a time far beyond a short cycle
                // makes more plays than any count (or an integer) holds.
                const double played = std::floor(c / cycle);
                m_repetition = played < static_cast<double>(kPastEveryPlay) ? static_cast<int64_t>(played)
                                                                             : kPastEveryPlay;
                c = std::fmod(c, cycle);
            } else {
                m_repetition = 0;
                c = m_repeat_delay;
            }
            if (c < m_repeat_delay) {
                m_remaining_delay = m_repeat_delay - c;
                m_child->reset(0.0);
            } else {
                m_remaining_delay = 0.0;
                m_child->reset(c - m_repeat_delay);
            }
        }
        m_idle = 0;
        m_elapsed = t;
    }

    double duration() const override
    {
        const double a = m_child->duration();
        if (a == 0.0 || m_repeat_count == 0)
            return m_max_duration;
        const double d = (a + m_repeat_delay) * m_repeat_count - m_repeat_delay + m_initial_delay;
        return m_max_duration == 0.0 ? d : std::min(d, m_max_duration);
    }

    std::size_t fill_buffer(double rate, double volume, double speed, double boost, const FadeOut& fade,
                            const Layout& layout, const SpatialTransform& transform,
                            std::vector<std::vector<double>>& buffers, std::size_t offset, std::size_t count) override
    {
        if (!m_caller_time_base) {
            rate = rate / speed;
            speed = 1.0;
        }
        std::size_t end = offset + count;
        if (m_max_duration != 0.0)
            end = std::min(end, offset + utils::sample_count(rate, m_max_duration - m_elapsed));
        if (fade.is_enabled())
            end = std::min(end, fade.sample_count());
        if (offset >= end)
            return offset;

        std::size_t position = offset;
        std::size_t filled;
        int empty_plays = 0;
        for (;;) {
            if (m_repeat_count != 0 && m_repetition >= static_cast<int64_t>(m_repeat_count)) {
                m_elapsed += static_cast<double>(position - offset) / rate;
                return position;
            }
            const std::size_t cycle_start = position;
            std::size_t call_count = end - position;
            if (m_remaining_delay > 0.0) {
                const std::size_t n = utils::sample_count(rate, m_remaining_delay);
                if (n >= end - position) {
                    m_remaining_delay -= static_cast<double>(end - position) / rate;
                    position = end;
                    call_count = 0;
                } else if (n > 0) {
                    position += n;
                    m_remaining_delay -= static_cast<double>(n) / rate;
                    call_count = end - position;
                } else {
                    m_remaining_delay = 0.0;
                }
            }
            const std::size_t reached = m_child->fill_buffer(rate, volume, speed, boost, fade, layout, transform,
                                                             buffers, position, call_count);
            if (reached == position) {
                // A child that keeps producing nothing would loop forever
                // when repeated without end: the stretch counts as filled.
                if (m_idle++ >= 1 && m_repeat_count == 0) {
                    filled = end;
                    break;
                }
            } else {
                m_idle = 0;
            }
            // Counted plays that take no sample at all, delay included (an
            // empty child, delays under a sample), would be spun through one
            // by one, up to 2^32 of them: after two in a row, every one left
            // ends here.
            if (m_repeat_count != 0 && reached == cycle_start && call_count > 0) {
                if (++empty_plays >= 2) {
                    m_repetition = m_repeat_count;
                    m_elapsed += static_cast<double>(position - offset) / rate;
                    return position;
                }
            } else {
                empty_plays = 0;
            }
            if (reached >= end) {
                filled = reached;
                break;
            }
            m_child->repeated_reset();
            ++m_repetition;
            m_remaining_delay = m_repeat_delay;
            position = reached;
        }
        m_elapsed += static_cast<double>(filled - offset) / rate;
        return filled;
    }

private:
    // Beyond every repeat count.
    static constexpr int64_t kPastEveryPlay = int64_t{1} << 32;

    double m_initial_delay;
    double m_repeat_delay;
    uint32_t m_repeat_count;
    double m_max_duration;
    std::unique_ptr<T> m_child;
    bool m_caller_time_base;
    int64_t m_repetition = 0;
    double m_remaining_delay;
    double m_elapsed = 0.0;
    int m_idle = 0;
};

} // namespace qnc
