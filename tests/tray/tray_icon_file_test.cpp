/*
 * Checks the tray icon images and their .ico encoding. renderTrayIcon draws each side listed in
 * kTrayIconSizes, and encodeIco packs a list of images into one file. The fixture decodes that
 * file again with Qt's own ico reader, so sizes and pixels are compared through an independent
 * decoder. The committed asset is read the same way and has to hold the same set of sides.
 */
#include "tray/tray_icon_image.h"

#include "qt_test_app.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

#include <set>

namespace bexel {
namespace {

class TrayIconFile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testApplication("tray_tests"); }

    // Every image in an .ico, as Qt's reader sees it.
    static QList<QImage> decode(QByteArray ico) {
        // The buffer wraps the by-value copy, which lives until the function returns, so the
        // reader never reads freed bytes.
        QBuffer buffer(&ico);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "ico");
        QList<QImage> images;
        for (int i = 0; i < reader.imageCount(); ++i) {
            // Stops at the first image the reader cannot seek to, so a short file gives fewer
            // images rather than null ones.
            if (!reader.jumpToImage(i)) break;
            images.append(reader.read());
        }
        return images;
    }

    // Fails the test for any non-square image; images of the same side collapse into one entry.
    static std::set<int> sides(const QList<QImage>& images) {
        std::set<int> result;
        for (const QImage& image : images) {
            EXPECT_EQ(image.width(), image.height());
            result.insert(image.width());
        }
        return result;
    }
};

// Compared as a set, so neither the order nor repeats of decoded sizes matter.
const std::set<int> kSizes(std::begin(kTrayIconSizes), std::end(kTrayIconSizes));

TEST_F(TrayIconFile, RendersARubyEmblemOnATransparentSquare) {
    for (int side : kTrayIconSizes) {
        const QImage image = renderTrayIcon(side);
        SCOPED_TRACE(side);
        // The corner must be fully transparent and the centre nearly opaque, which separates the
        // emblem from its background.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        const QColor centre = image.pixelColor(side / 2, side / 2);
        EXPECT_GT(centre.alpha(), 200);
        EXPECT_GT(centre.red(), 2 * centre.green());  // ruby, not grey
    }
}

TEST_F(TrayIconFile, EncodedFileHoldsEverySizeAndDecodesUnchanged) {
    const QList<QImage> images = renderTrayIcons();
    const QList<QImage> decoded = decode(encodeIco(images));
    ASSERT_EQ(sides(decoded), kSizes);
    for (const QImage& image : decoded) {
        // Both sides are converted to ARGB32, so only pixel values count, not the storage format
        // the reader chose.
        const QImage original =
            renderTrayIcon(image.width()).convertToFormat(QImage::Format_ARGB32);
        const QImage read = image.convertToFormat(QImage::Format_ARGB32);
        const int side = image.width();
        SCOPED_TRACE(side);
        // Bitmaps are stored bottom-up: a flipped or shifted row would differ here.
        for (int y : {0, side / 3, side / 2, side - 1}) {
            for (int x = 0; x < side; ++x) ASSERT_EQ(read.pixel(x, y), original.pixel(x, y));
        }
    }
}

TEST_F(TrayIconFile, RejectsImagesAnIcoCannotHold) {
    // Side 300 is above the 256 pixels an ico entry can record; a non-square or null image is
    // refused too, each giving an empty array.
    EXPECT_TRUE(encodeIco({QImage(300, 300, QImage::Format_ARGB32)}).isEmpty());
    EXPECT_TRUE(encodeIco({QImage(16, 20, QImage::Format_ARGB32)}).isEmpty());
    EXPECT_TRUE(encodeIco({QImage()}).isEmpty());
}

TEST_F(TrayIconFile, CommittedAssetHoldsEverySize) {
    // Reads the file from the source tree, not the build output, so a stale committed asset fails
    // here until it is regenerated.
    QFile file(BEXEL_SOURCE_DIR "/assets/tray.ico");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "regenerate with bexel-icon";
    EXPECT_EQ(sides(decode(file.readAll())), kSizes);
}

}  // namespace
}  // namespace bexel
