/*
 * Turns bexel-render's arguments into a request for either the scene or the preview. Options are
 * scanned in order, and each one that takes a value consumes the next argument. Values are checked
 * as they are read, and the first problem is returned as an ArgumentError. At the end, --out is
 * required, and scene options are refused beside --preview.
 */
#include "render_args.h"

#include "painter/geometry.h"
#include "protocol/model/event.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace bexel {
namespace {

// The app keeps at most this many bursts alive.
constexpr size_t kMaxBursts = 6;
// Keeps a preview image to a sane allocation.
constexpr int kMaxPreviewSide = 4096;

// The whole text must be a finite number: "1.5s" is refused for its trailing characters, and "inf"
// and "nan" are parsed but refused as not finite.
std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The whole text must be consumed. from_chars refuses a leading '+', and a value out of range for
// Int gives an error and so nullopt.
template <typename Int>
std::optional<Int> parseInteger(std::string_view text) {
    Int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty parts are kept: "a::b" gives "a", "", "b". At the last part, npos as the count takes the
// rest of the text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

// "1.5:42:rose" gives a rose burst begun at 1.5 s with seed 42. The start may be negative or
// fractional, the seed must lie from 0 to kMaxSeed, and the event's id stays empty.
std::optional<Burst> parseBurst(std::string_view text) {
    const auto parts = split(text, ':');
    if (parts.size() != 3) return std::nullopt;
    const auto start = parseNumber(parts[0]);
    const auto seed = parseInteger<std::int64_t>(parts[1]);
    if (!start || !seed || *seed < 0 || *seed > kMaxSeed || !isTheme(parts[2])) return std::nullopt;
    return Burst{BexelEvent{"", std::string(parts[2]), *seed}, *start};
}

// "800:600" gives an 800 by 600 box; each side must be from 1 to kMaxPreviewSide.
std::optional<std::pair<int, int>> parsePreviewBox(std::string_view text) {
    const auto parts = split(text, ':');
    if (parts.size() != 2) return std::nullopt;
    const auto width = parseInteger<int>(parts[0]);
    const auto height = parseInteger<int>(parts[1]);
    if (!width || !height || *width <= 0 || *height <= 0 || *width > kMaxPreviewSide ||
        *height > kMaxPreviewSide) {
        return std::nullopt;
    }
    return std::pair{*width, *height};
}

}  // namespace

std::string renderUsage() {
    return "Usage: bexel-render --out FILE [--theme T] [SCENE OPTIONS]...\n"
           "  or:  bexel-render --out FILE --preview W:H [--theme T]\n"
           "Paints the emblem window (440 x 440) or the settings preview (W x H) into a PNG file.\n"
           "\n"
           "  --out FILE                the PNG file to write (required)\n"
           "  --theme T                 ruby, rose or gold (default ruby)\n"
           "  --preview W:H             the settings preview in a W x H image (1 to 4096 each)\n"
           "                            instead of the scene\n"
           "  -h, --help                show this help and exit\n"
           "\n"
           "Scene options:\n"
           "  --clock S                 the animation clock in seconds (default 0)\n"
           "  --size PX                 the emblem's size in pixels, up to 440 (default 104)\n"
           "  --paused                  the paused look: dimmed, no idle pulse\n"
           "  --calm                    calm animation: no particles, no pulse, no shake\n"
           "  --hover                   the pointer over the emblem\n"
           "  --burst START:SEED:THEME  a burst begun at START seconds, drawn from SEED (0 to\n"
           "                            2147483647) in THEME; up to 6, oldest first\n";
}

// A later --theme, --clock, --size or --preview replaces an earlier one; a second --out is
// refused. The flag options may repeat without effect.
std::variant<RenderRequest, ArgumentError> parseRenderArgs(const std::vector<std::string>& args) {
    std::optional<std::string> out;
    std::optional<std::pair<int, int>> previewBox;
    std::vector<std::string> sceneOptions;  // to refuse them next to --preview
    SceneRequest scene;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Taking a value advances i past it, so the value is never read as an option. At the end
        // of the list, i is left as it is.
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= args.size()) return std::nullopt;
            return std::string_view(args[++i]);
        };
        const auto missing = [&] { return ArgumentError{option + " needs a value"}; };

        if (option == "--out") {
            const auto file = value();
            // An empty file name counts as a missing value.
            if (!file || file->empty()) return missing();
            if (out) return ArgumentError{"--out given twice"};
            out = std::string(*file);
        } else if (option == "--preview") {
            const auto box = value();
            if (!box) return missing();
            previewBox = parsePreviewBox(*box);
            if (!previewBox) {
                return ArgumentError{"--preview wants W:H, two integers from 1 to " +
                                     std::to_string(kMaxPreviewSide) + ", not \"" +
                                     std::string(*box) + "\""};
            }
        } else if (option == "--theme") {
            const auto theme = value();
            if (!theme) return missing();
            if (!isTheme(*theme)) {
                return ArgumentError{"--theme must be ruby, rose or gold, not \"" +
                                     std::string(*theme) + "\""};
            }
            // The theme is not recorded in sceneOptions, because the preview also uses it.
            scene.look.theme = std::string(*theme);
        } else if (option == "--clock") {
            const auto text = value();
            if (!text) return missing();
            const auto clock = parseNumber(*text);
            if (!clock)
                return ArgumentError{"--clock wants seconds, not \"" + std::string(*text) + "\""};
            scene.clock = *clock;
            sceneOptions.push_back(option);
        } else if (option == "--size") {
            const auto text = value();
            if (!text) return missing();
            const auto size = parseNumber(*text);
            if (!size || *size <= 0 || *size > kWindowSide) {
                return ArgumentError{"--size wants pixels above 0 and up to 440, not \"" +
                                     std::string(*text) + "\""};
            }
            scene.look.size = *size;
            sceneOptions.push_back(option);
        } else if (option == "--paused" || option == "--calm" || option == "--hover") {
            (option == "--paused" ? scene.look.paused
             : option == "--calm" ? scene.look.reducedMotion
                                  : scene.look.hovered) = true;
            sceneOptions.push_back(option);
        } else if (option == "--burst") {
            const auto text = value();
            if (!text) return missing();
            const auto burst = parseBurst(*text);
            if (!burst) {
                return ArgumentError{
                    "--burst wants START:SEED:THEME (seconds, an integer from 0 to 2147483647, "
                    "ruby, rose or gold), not \"" +
                    std::string(*text) + "\""};
            }
            // A seventh burst is refused instead of silently dropping one.
            if (scene.bursts.size() == kMaxBursts) {
                return ArgumentError{"at most " + std::to_string(kMaxBursts) + " bursts"};
            }
            scene.bursts.push_back(*burst);
            sceneOptions.push_back(option);
        } else {
            return ArgumentError{"unknown argument \"" + option + "\" (see --help)"};
        }
    }

    if (!out) return ArgumentError{"--out FILE is required"};
    // The check runs after the whole scan, so order does not matter: "--clock 1 --preview 10:10"
    // fails with "--clock cannot be combined with --preview".
    if (previewBox) {
        if (!sceneOptions.empty()) {
            return ArgumentError{sceneOptions.front() + " cannot be combined with --preview"};
        }
        return RenderRequest{
            *out, PreviewRequest{scene.look.theme, previewBox->first, previewBox->second}};
    }
    return RenderRequest{*out, std::move(scene)};
}

}  // namespace bexel
