/*
 * Builds a piecewise-linear gain envelope from keys with strictly increasing times and multiplies
 * sample buffers by it. add_key stores each segment's slope and offset as its key arrives, so
 * apply_to_buf evaluates a sample with one multiply-add, and get_value reads the envelope through
 * apply_to_buf.
 */
#include "quenra-core/src/curve.h"

namespace qnc {

Curve::Curve(const nlohmann::json& keys, const std::string& time_key, const std::string& value_key)
{
    from_json(keys, time_key, value_key);
}

void Curve::from_json(const nlohmann::json& keys, const std::string& time_key, const std::string& value_key)
{
    clear();
    for (const auto& key : keys)
        add_key(key[time_key].get<double>(), key[value_key].get<double>() / 100.0);
}

void Curve::clear()
{
    m_keys.clear();
    m_interpolations.clear();
}

bool Curve::add_key(double t, double v)
{
    if (!m_keys.empty()) {
        const Key& last = m_keys.back();
        if (!(t > last.t))
            return false;
        // Keys (0, 0) then (2, 1) give slope 0.5 and offset 0, so the value at t = 1 is 0.5.
        const double slope = (v - last.v) / (t - last.t);
        m_interpolations.push_back({slope, last.v - last.t * slope});
    }
    m_keys.push_back({t, v});
    return true;
}

double Curve::duration() const
{
    return m_keys.empty() ? 0.0 : m_keys.back().t;
}

double Curve::get_value(double t) const
{
    float one = 1.0f;
    // Scaling a sample of 1 leaves exactly the envelope value at t.
    apply_to_buf(t, 0.0, &one, 1);
    return one;
}

void Curve::apply_to_buf(double t0, double dt, float* buffer, std::size_t n) const
{
    if (m_keys.empty()) {
        for (std::size_t j = 0; j < n; ++j)
            buffer[j] = 0.0f;
        return;
    }
    // Past the last key (the usual case of a long play) the gain is constant.
    if (t0 > m_keys.back().t && dt >= 0.0) {
        const auto gain = static_cast<float>(m_keys.back().v);
        for (std::size_t j = 0; j < n; ++j)
            buffer[j] = buffer[j] * gain;
        return;
    }
    // Times only grow along the buffer: the search resumes where it stopped.
    std::size_t k = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const double t = t0 + static_cast<double>(j) * dt;
        // k stops at the first key not before t, so segment k - 1 holds t; a t equal to a key's
        // time uses the segment ending there.
        while (k < m_keys.size() && m_keys[k].t < t)
            ++k;
        double gain;
        if (k == 0)
            gain = m_keys.front().v;
        else if (k == m_keys.size())
            gain = m_keys.back().v;
        else
            gain = m_interpolations[k - 1].slope * t + m_interpolations[k - 1].offset;
        buffer[j] = buffer[j] * static_cast<float>(gain);
    }
}

} // namespace qnc
