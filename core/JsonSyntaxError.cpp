#include "core/JsonSyntaxError.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// A long line (a whole minified document) is shown around the error only.
constexpr std::size_t kLongLine = 100; // characters
constexpr std::size_t kShownBefore = 60;
constexpr std::size_t kShownAfter = 40;

// The parser's report of the first error; the values themselves are not kept.
class ErrorRecorder : public Json::json_sax_t {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }

    bool parse_error(std::size_t position, const std::string& lastToken, const Json::exception& error) override
    {
        m_position = position;
        m_token = lastToken;
        m_what = error.what();
        m_id = error.id;
        return false;
    }

    // Characters read when the error was found: the offending one is the last.
    std::size_t position() const { return m_position; }
    const std::string& token() const { return m_token; }
    const std::string& what() const { return m_what; }
    int id() const { return m_id; }

private:
    std::size_t m_position = 0;
    std::string m_token;
    std::string m_what;
    int m_id = 0;
};

// The length of the UTF-8 sequence at i, 0 for a byte that starts none.
std::size_t sequenceLength(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return length;
}

// The first character of the token whose last character is at `at`.
std::size_t tokenStart(std::string_view text, std::size_t at)
{
    auto isWordChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-';
    };
    if (text[at] == '"') {
        // Back to the opening quote: one not escaped by an odd number of backslashes.
        for (std::size_t i = at; i-- > 0;) {
            if (text[i] != '"')
                continue;
            std::size_t backslashes = 0;
            while (backslashes < i && text[i - 1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                return i;
        }
        return at;
    }
    std::size_t start = at;
    while (start > 0 && isWordChar(text[at]) && isWordChar(text[start - 1]))
        --start;
    return start;
}

// The parser's message without its "[json.exception...]" tag, its own
// position and the echo of the last token (the caret shows the place).
std::string reasonFrom(const ErrorRecorder& recorder)
{
    std::string reason = recorder.what();
    if (!reason.empty() && reason.front() == '[') {
        const auto tagEnd = reason.find("] ");
        if (tagEnd != std::string::npos)
            reason.erase(0, tagEnd + 2);
    }
    if (reason.rfind("parse error at line", 0) == 0) {
        const auto colon = reason.find(": ");
        if (colon != std::string::npos)
            reason.erase(0, colon + 2);
    }
    const std::string echo = "; last read: '" + recorder.token() + "'";
    const auto at = reason.find(echo);
    if (at != std::string::npos)
        reason.erase(at, echo.size());

    // The two commonest slips, in the parser's words.
    auto endsWith = [&reason](std::string_view tail) {
        return reason.size() >= tail.size() && reason.compare(reason.size() - tail.size(), tail.size(), tail) == 0;
    };
    const bool inArray = reason.find("while parsing array - unexpected") != std::string::npos;
    if (endsWith("unexpected string literal; expected '}'") || (inArray && endsWith("; expected ']'")))
        reason += " (a comma missing before it?)";
    else if (endsWith("unexpected '}'; expected string literal") ||
             endsWith("unexpected ']'; expected '[', '{', or a literal"))
        reason += " (a comma too many before it?)";
    return reason;
}

} // namespace

std::optional<JsonSyntaxError> JsonSyntaxError::find(std::string_view text)
{
    ErrorRecorder recorder;
    if (Json::sax_parse(text.begin(), text.end(), &recorder))
        return std::nullopt;

    // The offending character; for a number out of range, the number's start.
    std::size_t at = recorder.position() > 0 ? recorder.position() - 1 : 0;
    if (recorder.id() == 406 && at + 1 >= recorder.token().size())
        at = at + 1 - recorder.token().size();
    at = std::min(at, text.size());
    // A misplaced string, number or literal is reported at its last
    // character; its first is where an author looks.
    const bool misplaced = recorder.what().find("unexpected") != std::string::npos &&
                           recorder.what().find("unexpected end of input") == std::string::npos;
    if (misplaced && at < text.size())
        at = tokenStart(text, at);

    JsonSyntaxError error;
    error.reason = reasonFrom(recorder);
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++error.line;
            lineStart = i + 1;
        }
    }
    // A byte order mark is no column.
    if (lineStart == 0 && text.substr(0, 3) == "\xEF\xBB\xBF" && at >= 3)
        lineStart = 3;
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos)
        lineEnd = text.size();
    if (lineEnd > lineStart && text[lineEnd - 1] == '\r')
        --lineEnd;

    // The line's characters, by their first byte; an invalid byte is one.
    std::vector<std::size_t> starts;
    for (std::size_t i = lineStart; i < lineEnd;) {
        starts.push_back(i);
        const std::size_t length = sequenceLength(text, i);
        i += length == 0 ? 1 : length;
    }
    std::size_t atChar = 0;
    while (atChar < starts.size() && starts[atChar] < at)
        ++atChar;
    error.column = atChar + 1;

    std::size_t first = 0;
    std::size_t last = starts.size(); // one past the last shown
    if (starts.size() > kLongLine) {
        first = atChar > kShownBefore ? atChar - kShownBefore : 0;
        last = std::min(starts.size(), atChar + kShownAfter);
    }
    if (first > 0) {
        error.excerpt = "...";
        error.caret = "   ";
    }
    for (std::size_t c = first; c < last; ++c) {
        const std::size_t begin = starts[c];
        const std::size_t end = c + 1 < starts.size() ? starts[c + 1] : lineEnd;
        const auto byte = static_cast<unsigned char>(text[begin]);
        const bool valid = sequenceLength(text, begin) == end - begin;
        if (byte == '\t')
            error.excerpt += '\t';
        else if (!valid || byte < 0x20 || byte == 0x7F)
            error.excerpt += '?';
        else
            error.excerpt.append(text.substr(begin, end - begin));
        if (c < atChar)
            error.caret += byte == '\t' ? '\t' : ' ';
    }
    if (last < starts.size())
        error.excerpt += "...";
    error.caret += '^';
    return error;
}
