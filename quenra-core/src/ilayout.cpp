/*
 * Builds layouts and loads actuator positions from JSON. make picks the concrete layout by type.
 * fillLayoutFromJson parses without exceptions and checks every element, then replaces the
 * position matrix and sets the changed flag so that users of the layout can tell the positions are
 * new.
 */
#include "quenra-core/src/ilayout.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "quenra-core/src/layout_basic.h"
#include "quenra-core/src/layout_korvane_capsule.h"
#include "quenra-core/src/result.h"

namespace qnc {

std::shared_ptr<ILayout> ILayout::make(Layout::Type type)
{
    if (type == Layout::Basic)
        return std::make_shared<LayoutBasic>();
    return std::make_shared<LayoutKorvaneCapsule>();
}

ILayout::ILayout(Layout::Type type) : m_type(type), m_positions(Eigen::Matrix3Xd::Zero(3, 1)) {}

ILayout::~ILayout() = default;

int ILayout::fillLayoutFromJson(const std::string& text)
{
    // In the parser's non-throwing mode, bad text yields a discarded value instead of an
    // exception.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return eCoreInvalidLayout;
    const auto position = document.find("position");
    if (position == document.end() || !position->is_array())
        return eCoreInvalidLayout;

    // Read everything first: a bad element must leave the layout untouched.
    std::vector<std::array<double, 3>> triples;
    triples.reserve(position->size());
    for (const auto& element : *position) {
        if (!element.is_array() || element.size() != 3)
            return eCoreInvalidLayout;
        std::array<double, 3> triple;
        for (std::size_t k = 0; k < 3; ++k) {
            if (!element[k].is_number())
                return eCoreInvalidLayout;
            triple[k] = element[k].get<double>();
        }
        triples.push_back(triple);
    }

    // An empty position array leaves a matrix with zero columns, so the layout then has zero
    // actuators, unlike the single actuator at the origin that the constructor sets.
    m_positions.resize(3, static_cast<Eigen::Index>(triples.size()));
    for (std::size_t i = 0; i < triples.size(); ++i)
        m_positions.col(static_cast<Eigen::Index>(i)) << triples[i][0], triples[i][1], triples[i][2];
    m_changed = true;
    return 0;
}

} // namespace qnc
