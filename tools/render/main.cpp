// bexel-render: paints the emblem scene or the settings preview into a PNG file.

#include "painter/geometry.h"
#include "render_args.h"

#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <iostream>

namespace {

// The preview is painted at the requested size. The scene is always a transparent square
// kWindowSide pixels wide, with the emblem painted from the clock, the bursts and the look.
QImage render(const bexel::RenderRequest& request) {
    if (const auto* preview = std::get_if<bexel::PreviewRequest>(&request.what)) {
        QImage image(preview->width, preview->height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        bexel::Preview(preview->theme).paint(painter, QSizeF(image.size()));
        return image;
    }
    const auto& scene = std::get<bexel::SceneRequest>(request.what);
    const int side = static_cast<int>(bexel::kWindowSide);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    bexel::BexelPainter(scene.clock, scene.bursts, scene.look).paint(painter, QSizeF(side, side));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help is shown only when it is the sole argument. Next to other arguments, parseRenderArgs
    // refuses "--help" as unknown.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << bexel::renderUsage();
        return 0;
    }
    const auto parsed = bexel::parseRenderArgs(args);
    if (const auto* error = std::get_if<bexel::ArgumentError>(&parsed)) {
        std::cerr << "bexel-render: " << error->message << '\n';
        // Exit code 2 is for argument errors and 1 is for a failed write.
        return 2;
    }
    const auto& request = std::get<bexel::RenderRequest>(parsed);

    // Written to a temporary file and renamed, so a failure leaves nothing behind.
    QSaveFile file(QString::fromStdString(request.out));
    // The checks stop at the first failure, so commit runs only after a complete PNG was saved.
    // Without a commit, the temporary file is discarded and the target is left as it was.
    if (!file.open(QIODevice::WriteOnly) || !render(request).save(&file, "PNG") || !file.commit()) {
        std::cerr << "bexel-render: cannot write " << request.out << ": "
                  << file.errorString().toStdString() << '\n';
        return 1;
    }
    return 0;
}
