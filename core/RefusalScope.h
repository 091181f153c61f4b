#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <KorvaneSDK.h>

// Why the library refused, collected on one thread while a scope lives: the
// reasons noted on purpose (a pattern's place, a wrong serial number, a
// link's system error) and, for refusals that note none, the warnings and
// errors logged meanwhile. The log itself is unchanged by it.
//
// A public command opens one around its work; so does a back-end's worker
// around a scan or a connection. Scopes nest: the innermost collects.
class RefusalScope {
public:
    RefusalScope();
    ~RefusalScope();

    RefusalScope(const RefusalScope&) = delete;
    RefusalScope& operator=(const RefusalScope&) = delete;

    // The reasons noted, or else the warnings and errors logged, joined by
    // "; " in the order they came; empty when there was neither.
    std::string reason() const;

    // Notes a reason in this thread's innermost scope; nothing without one.
    static void note(std::string_view reason);
    // The log's hook: warnings and errors join this thread's innermost scope.
    static void logged(kvn_log_level_t level, const char* message) noexcept;
    // The innermost scope's reason on this thread, empty without a scope.
    static std::string current();

    // Longest reason kept: a refusal's text stays readable.
    static constexpr std::size_t kMaxLength = 2000;

private:
    std::vector<std::string> m_noted;
    std::vector<std::string> m_logged;
    RefusalScope* m_outer;
};
