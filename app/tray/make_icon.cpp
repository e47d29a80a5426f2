// Writes the emblem's icon files from the painter:
//   bexel-icon assets/tray.ico     the tray icon file with every tray size (run after changing
//                                  the emblem's look; the file is committed)
//   bexel-icon OUTPUT.png SIDE     one square PNG (the desktop's hicolor icons, made at build time)
#include "tray/tray_icon_image.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int side = argc == 3 ? std::atoi(argv[2]) : 0;
    if (argc != 2 && !(side > 0 && side <= 1024)) {
        std::fprintf(stderr, "usage: bexel-icon OUTPUT.ico | bexel-icon OUTPUT.png SIDE\n");
        return 2;
    }
    QByteArray data;
    if (argc == 2) {
        data = bexel::encodeIco(bexel::renderTrayIcons());
    } else {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!bexel::renderTrayIcon(side).save(&buffer, "PNG")) data.clear();
    }
    QSaveFile file(QFile::decodeName(argv[1]));
    if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() ||
        !file.commit()) {
        std::fprintf(stderr, "bexel-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
