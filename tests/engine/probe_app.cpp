// A stand-in app library for the engine tests: reports its registration and its arguments on a
// channel, and gives the view a root widget.

#include <QLabel>

#include "core/method_channel.h"
#include "qt/engine_host.h"

namespace {
bexel::EngineHost* engine = nullptr;
}

extern "C" __attribute__((visibility("default"))) void bexel_register_plugins(
    bexel::EngineHost* host) {
    engine = host;
}

__attribute__((visibility("default"))) int main(int argc, char** argv) {
    bexel::Value::List arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    static bexel::MethodChannel channel(engine->messenger(), "test/probe");
    channel.invokeMethod("started", bexel::Value(std::move(arguments)));
    engine->setRootWidget(new QLabel("probe"));
    return 0;
}
