#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qnc {

// A piecewise-linear envelope over time: it holds the first value before
// the first key and the last value after the last key.
class Curve {
public:
    struct Key {
        double t;
        double v;
    };
    // v = slope x t + offset between two consecutive keys.
    struct Interpolation {
        double slope;
        double offset;
    };

    Curve() = default;
    // Keys from a JSON array of objects: time under time_key, value (percent)
    // under value_key, divided by 100.
    Curve(const nlohmann::json& keys, const std::string& time_key, const std::string& value_key);

    void from_json(const nlohmann::json& keys, const std::string& time_key, const std::string& value_key);
    void clear();
    // Refused (false) when t is not after the last key.
    bool add_key(double t, double v);
    // The time of the last key; 0 when there is none.
    double duration() const;
    double get_value(double t) const;
    // Multiplies buffer[j] by the envelope at t0 + j x dt (single precision);
    // zeroes the buffer when the curve has no key.
    void apply_to_buf(double t0, double dt, float* buffer, std::size_t n) const;

    const std::vector<Key>& keys() const { return m_keys; }

private:
    std::vector<Key> m_keys;
    std::vector<Interpolation> m_interpolations;
};

} // namespace qnc
