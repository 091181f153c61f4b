/*
 * Forwards each call to the ILayout that copies of this handle share; with no object given it
 * builds one from a type, the vest capsule by default. Its one check of its own keeps layout
 * documents away from the capsule.
 */
#include "quenra-core/src/layout.h"

#include <utility>

#include "quenra-core/src/ilayout.h"
#include "quenra-core/src/result.h"

namespace qnc {

Layout::Layout() : Layout(Capsule) {}

Layout::Layout(Type type) : m_layout(ILayout::make(type)) {}

Layout::Layout(std::shared_ptr<ILayout> layout) : m_layout(std::move(layout)) {}

std::size_t Layout::get_actuator_count() const
{
    return m_layout->getActuatorCount();
}

int Layout::fill_layout_from_json(const std::string& text)
{
    // Refused before the call reaches the layout object, so a capsule's positions stay fixed
    // whatever that object's own loader would do.
    if (m_layout->getType() == Capsule)
        return eCoreInvalidOperation;
    return m_layout->fillLayoutFromJson(text);
}

Layout::Type Layout::get_type() const
{
    return m_layout->getType();
}

bool Layout::is_changed() const
{
    return m_layout->isChanged();
}

void Layout::set_changed(bool changed)
{
    m_layout->setChanged(changed);
}

} // namespace qnc
