/*
 * Keeps the engine host and the registered preference store in one function-local static record,
 * so the registration entry can fill it before main runs and later callers read the same pair.
 */
#include "shell/engine_binding.h"

#include <stdexcept>

namespace bexel {

namespace {

struct Binding {
    EngineHost* host = nullptr;
    std::unique_ptr<PreferenceStore> store;
};

Binding& binding() {
    static Binding instance;
    return instance;
}

}  // namespace

void EngineBinding::attach(EngineHost* host) {
    binding().host = host;
}

EngineHost& EngineBinding::ensureInitialized() {
    if (!binding().host) throw std::runtime_error("the app was not started by the engine");
    return *binding().host;
}

PreferenceStore* EngineBinding::preferenceStore() {
    return binding().store.get();
}

void EngineBinding::setPreferenceStore(std::unique_ptr<PreferenceStore> store) {
    binding().store = std::move(store);
}

}  // namespace bexel
