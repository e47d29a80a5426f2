// A library that loads but has none of the app's entry points.
extern "C" __attribute__((visibility("default"))) int unrelated() {
    return 1;
}
