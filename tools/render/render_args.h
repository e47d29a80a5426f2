#pragma once

#include "painter/bexel_painter.h"

#include <string>
#include <variant>
#include <vector>

namespace bexel {

// What bexel-render was asked to paint.
struct SceneRequest {
    double clock = 0.0;
    std::vector<Burst> bursts;  // oldest first
    EmblemLook look;
};

struct PreviewRequest {
    std::string theme = "ruby";
    int width = 0;
    int height = 0;
};

struct RenderRequest {
    std::string out;
    std::variant<SceneRequest, PreviewRequest> what;
};

struct ArgumentError {
    std::string message;  // one line, no trailing newline
};

// Reads the command line (program name left out). Never throws.
std::variant<RenderRequest, ArgumentError> parseRenderArgs(const std::vector<std::string>& args);

// The usage text, several lines.
std::string renderUsage();

}  // namespace bexel
