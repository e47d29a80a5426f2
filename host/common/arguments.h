#pragma once

#include <string>
#include <vector>

namespace bexel {

// The program's arguments for the app's entry point: without the program name, in order, each as
// UTF-8. An argument that is not valid UTF-8 becomes an empty text and keeps its place.
std::vector<std::string> EntryArguments(int argc, const char* const* argv);

}  // namespace bexel
