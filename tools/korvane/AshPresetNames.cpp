/*
 * Holds the SDK's preset names in lower case and turns command-line text into a preset index,
 * trying a number first and a name otherwise.
 */
#include "tools/korvane/AshPresetNames.h"

#include <strings.h>

#include <cctype>

#include "KorvaneSDKExperimental.h"
#include "core/NumberText.h"

AshPresetNames::AshPresetNames()
{
    const char** names = nullptr;
    int count = 0;
    // If the listing fails the list stays empty and count() is 0.
    if (kvn_exp_listAshPresets(&names, &count) != eNoError)
        return;
    for (int i = 0; i < count; ++i) {
        std::string name = names[i];
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        m_names.push_back(name);
    }
}

std::string AshPresetNames::name(int preset) const
{
    return preset >= 0 && preset < count() ? m_names[static_cast<std::size_t>(preset)] : "?";
}

std::string AshPresetNames::list() const
{
    std::string text;
    for (int i = 0; i < count(); ++i)
        text += (i == 0 ? "" : i + 1 == count() ? " or " : ", ") + name(i);
    return text;
}

std::optional<int> AshPresetNames::find(const std::string& text) const
{
    // A number is tried first, so "2" means preset 2 even if some preset were named "2".
    if (const auto number = NumberText::parse(text, 0, count() - 1))
        return static_cast<int>(*number);
    for (int i = 0; i < count(); ++i)
        if (strcasecmp(text.c_str(), m_names[static_cast<std::size_t>(i)].c_str()) == 0)
            return i;
    return std::nullopt;
}
