/*
 * Builds the self-contained preview page. html() gathers the page's fields into one JSON object,
 * with the levels packed as base64 and a 256-colour palette, plus the vest's drawing geometry. It
 * then splices the HTML-escaped title and that JSON into kPreviewTemplate at its two markers.
 * scriptJson keeps the JSON from ending the script element it sits in. watchScript uses the same
 * escaping for the small stamp script a watching page reads.
 */
#include "tools/korvane/PreviewPage.h"

#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/common/LevelScale.h"
#include "tools/korvane/PreviewTemplate.h"
#include "tools/korvane/VestPicture.h"
#include "tools/korvane/VestPictureGeometry.h"

namespace {

using Json = nlohmann::json;
using Geometry = VestPictureGeometry;

// Standard base64 with '=' padding: each 3 bytes become 4 digits. For 4 bytes, the first three
// fill four digits; the last byte alone gives two digits and "==", 8 characters in all, as
// reserved.
std::string base64(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // Bytes past the end count as zero, so a short last group still yields its leading digits.
        const unsigned v = (bytes[i] << 16u) | (left > 1 ? bytes[i + 1] << 8u : 0u) | (left > 2 ? bytes[i + 2] : 0u);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += left > 1 ? kDigits[(v >> 6) & 63] : '=';
        out += left > 2 ? kDigits[v & 63] : '=';
    }
    return out;
}

// Escapes the four characters that matter in element text and quoted attributes; every other byte,
// including UTF-8, passes through unchanged.
std::string escapeHtml(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// JSON inside a script element: "</script" would end the element and "<!--"
// change how it is read, so no '<' is left as it is ('<' only occurs in
// strings, where \u003c reads the same).
std::string scriptJson(const Json& value)
{
    // No indent and no ASCII forcing, so UTF-8 stays as it is; invalid UTF-8 becomes U+FFFD rather
    // than throwing.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

std::string hexColour(RgbImage::Colour c)
{
    char text[8];
    // Eight bytes hold "#rrggbb" and its terminator.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

Json rect(const Geometry::Rect& r)
{
    // [x, y, width, height], the order the page reads.
    return {r.x, r.y, r.width, r.height};
}

// The vest views in the picture's coordinates, as `korvane render` draws them.
Json vestGeometry(unsigned channels)
{
    Json views = Json::array();
    // Front then back, so views[0] is the front.
    for (const auto view : {Geometry::View::Front, Geometry::View::Back}) {
        const bool front = view == Geometry::View::Front;
        const Geometry::Spot torso = Geometry::torsoCentre(view);
        Json spots = Json::array();
        for (unsigned a = 0; a < channels; ++a)
            if (Geometry::isOnView(a, view)) {
                const Geometry::Spot s = Geometry::spot(a, view);
                spots.push_back({a, s.x, s.y});
            }
        // Facing the wearer, their left is on our right.
        views.push_back({{"name", front ? "FRONT" : "BACK"},
                         {"panel", rect(Geometry::panel(view))},
                         {"torso", {torso.x, torso.y, Geometry::torsoHalfWidth(), Geometry::torsoHalfHeight()}},
                         {"sides", front ? Json{"R", "L"} : Json{"L", "R"}},
                         {"spots", spots}});
    }
    return {{"views", views}, {"radius", Geometry::kSpotRadius}};
}

} // namespace

std::string PreviewPage::html() const
{
    Json data;
    data["name"] = name;
    data["options"] = options;
    data["settings"] = settings;
    Json problemList = Json::array();
    for (const Problem& p : problems)
        problemList.push_back({{"error", p.error}, {"where", p.where}, {"message", p.message}});
    data["problems"] = problemList;
    if (render) {
        Json palette = Json::array();
        // Entry i is the colour for level byte i (i / 255 of full scale), so the page can colour a
        // spot by looking up its byte. For example, byte 255 gives colour(1.0).
        for (int i = 0; i < 256; ++i)
            palette.push_back(hexColour(VestPicture::colour(i / 255.0)));
        data["render"] = {{"channels", render->channels},
                          {"duration", render->duration},
                          {"frameSeconds", render->frameSeconds},
                          {"levels", base64(render->levels)},
                          {"palette", palette},
                          {"floorDb", LevelScale::kFloorDb},
                          {"vest", vestGeometry(render->channels)}};
    } else {
        // The page reads null as "not rendered" and shows only the problems.
        data["render"] = nullptr;
    }
    data["watch"] = watch ? Json{{"script", watch->script}, {"stamp", watch->stamp}} : Json(nullptr);

    // The template has the title's place, then the data's.
    const std::string_view page = kPreviewTemplate;
    constexpr std::string_view kTitle = "@@TITLE@@";
    constexpr std::string_view kData = "@@DATA@@";
    const std::size_t title = page.find(kTitle);
    // The data marker is searched for only after the title marker, so the two are spliced in that
    // order.
    const std::size_t at = page.find(kData, title);
    std::string out(page.substr(0, title));
    // Escaped because the pattern's file name is placed into the page's markup.
    out += escapeHtml(name + " \u2014 korvane preview");
    out += page.substr(title + kTitle.size(), at - title - kTitle.size());
    out += scriptJson(data);
    out += page.substr(at + kData.size());
    return out;
}

std::string PreviewPage::watchScript(const std::string& stamp)
{
    // scriptJson of a string gives a quoted JSON string literal; stamp abc makes
    // korvanePreviewStamp("abc");.
    return "korvanePreviewStamp(" + scriptJson(stamp) + ");\n";
}
