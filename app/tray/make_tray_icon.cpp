// Writes the tray icon file (assets/tray.ico) from the emblem painter. Run after changing the
// emblem's look:  bexel-tray-icon assets/tray.ico
#include "tray/tray_icon_image.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bexel-tray-icon OUTPUT.ico\n");
        return 2;
    }
    const QByteArray ico = bexel::encodeIco(bexel::renderTrayIcons());
    QSaveFile file(QFile::decodeName(argv[1]));
    if (ico.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size() ||
        !file.commit()) {
        std::fprintf(stderr, "bexel-tray-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
