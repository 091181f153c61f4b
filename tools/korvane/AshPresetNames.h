#pragma once

#include <optional>
#include <string>
#include <vector>

// The presets of the SDK's audio-to-haptics back-end as the command line
// takes them: kvn_exp_listAshPresets()'s names in lower case, in any case,
// or their numbers.
class AshPresetNames {
public:
    AshPresetNames();

    int count() const { return static_cast<int>(m_names.size()); }
    // A preset's name in lower case; "?" for a number out of range.
    std::string name(int preset) const;
    // "default, sharp, crunchy or smooth".
    std::string list() const;
    // The preset a name (in any case) or number stands for.
    std::optional<int> find(const std::string& text) const;

private:
    std::vector<std::string> m_names;
};
