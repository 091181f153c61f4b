#pragma once

#include <initializer_list>
#include <vector>

namespace ash {

// A filter as a cascade of second-order sections, each six values in the
// order b0, b1, b2 (numerator), a0, a1, a2 (denominator).
template <typename T>
class SOSCoefficients {
public:
    struct Section {
        T b0, b1, b2, a0, a1, a2;
    };

    SOSCoefficients() = default;

    // Each inner list of six values becomes a section; the first list of
    // another size ends the filter there.
    SOSCoefficients(std::initializer_list<std::initializer_list<double>> sections)
    {
        for (const auto& section : sections) {
            if (section.size() != 6)
                break;
            const double* v = section.begin();
            m_sections.push_back({static_cast<T>(v[0]), static_cast<T>(v[1]), static_cast<T>(v[2]),
                                  static_cast<T>(v[3]), static_cast<T>(v[4]), static_cast<T>(v[5])});
        }
    }

    bool isEmpty() const { return m_sections.empty(); }
    const std::vector<Section>& sections() const { return m_sections; }

private:
    std::vector<Section> m_sections;
};

} // namespace ash
