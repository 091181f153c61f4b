#include "core/RefusalScope.h"

namespace {

thread_local RefusalScope* t_innermost = nullptr;

// Holds a handful of reasons; a long connection that logs in a loop keeps
// its latest ones, which tell how it ended.
constexpr std::size_t kMaxEntries = 16;

void add(std::vector<std::string>& entries, std::string_view text)
{
    if (text.empty())
        return;
    for (const auto& entry : entries)
        if (entry == text)
            return;
    if (entries.size() == kMaxEntries)
        entries.erase(entries.begin());
    entries.emplace_back(text);
}

std::string joined(const std::vector<std::string>& entries)
{
    std::string text;
    for (const auto& entry : entries) {
        if (!text.empty())
            text += "; ";
        text += entry;
    }
    if (text.size() > RefusalScope::kMaxLength) {
        text.resize(RefusalScope::kMaxLength - 3);
        text += "...";
    }
    return text;
}

} // namespace

RefusalScope::RefusalScope() : m_outer(t_innermost)
{
    t_innermost = this;
}

RefusalScope::~RefusalScope()
{
    t_innermost = m_outer;
}

std::string RefusalScope::reason() const
{
    return joined(m_noted.empty() ? m_logged : m_noted);
}

void RefusalScope::note(std::string_view reason)
{
    if (t_innermost)
        add(t_innermost->m_noted, reason);
}

void RefusalScope::logged(kvn_log_level_t level, const char* message) noexcept
{
    if (t_innermost == nullptr || level < eLogWarn || level >= eLogOff || message == nullptr)
        return;
    try {
        add(t_innermost->m_logged, message);
    } catch (...) {
        // Without memory the reason is lost, not the message.
    }
}

std::string RefusalScope::current()
{
    return t_innermost ? t_innermost->reason() : std::string();
}
