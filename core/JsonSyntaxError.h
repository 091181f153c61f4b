#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Where and why a text is not JSON, for a message that points at the place
// instead of repeating the document: the line and column (1-based, columns
// counted in characters) and the line itself with a caret line under it.
class JsonSyntaxError {
public:
    // Parses the text as the SDK does (strict JSON: no comments, no trailing
    // commas); nullopt when it is a JSON document.
    static std::optional<JsonSyntaxError> find(std::string_view text);

    std::size_t line = 1;
    std::size_t column = 1;
    // The parser's reason, e.g. "syntax error while parsing value - invalid
    // literal", without its own position.
    std::string reason;
    // The offending line (a window of it when it is long, "..." marking the
    // cut ends), and spaces (or tabs, to keep the alignment) then '^' under
    // the offending character.
    std::string excerpt;
    std::string caret;
};
