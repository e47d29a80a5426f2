#pragma once

#include <QApplication>

#include <cstring>

namespace bexel {

// The test program's QApplication, made on first use with `name` as the program name. Never
// destroyed: Qt's own globals may already be gone when static destructors run.
inline QApplication& testApplication(const char* name) {
    static int argc = 1;
    static char* argv[] = {strdup(name), nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    return *qApp;
}

}  // namespace bexel
