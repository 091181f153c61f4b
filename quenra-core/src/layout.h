#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qnc {

class ILayout;

// The engine's handle on an actuator layout. Copies share the same ILayout,
// so the engine, its sequences and their spatializations all see one layout.
class Layout {
public:
    enum Type : std::int32_t {
        Basic = 0,   // positions from a layout document
        Capsule = 1, // the built-in 20-actuator vest
    };

    // The built-in vest capsule.
    Layout();
    explicit Layout(Type type);
    // Wraps an existing layout object (a custom ILayout, or one shared with
    // another handle).
    explicit Layout(std::shared_ptr<ILayout> layout);

    // The number of actuators, which is also the number of output channels.
    std::size_t get_actuator_count() const;
    // Loads a layout document into a basic layout: 0, eCoreInvalidLayout for
    // a malformed document (nothing changes), eCoreInvalidOperation for the
    // capsule, whose positions are fixed.
    int fill_layout_from_json(const std::string& text);

    Type get_type() const;
    // Set by a successful document load; while set, every spatialization
    // recomputes its weights. The engine clears it after each buffer.
    bool is_changed() const;
    void set_changed(bool changed);

    const std::shared_ptr<ILayout>& get_layout() const { return m_layout; }

private:
    std::shared_ptr<ILayout> m_layout;
};

} // namespace qnc
