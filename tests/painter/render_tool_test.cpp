/*
 * Tests the command-line parser of the render tool and then the tool itself. parseRenderArgs must
 * turn words into a scene or preview request with the expected defaults, and reject every
 * malformed input with a single-line message. The fixture runs the bexel-render program as a child
 * process in a temporary directory and checks the PNGs it writes, that the output is
 * deterministic, its exit codes and messages, and that no file is left behind on failure. The
 * program is taken from the BEXEL_DIST directory when that variable is set, and from the
 * compiled-in BEXEL_RENDER_PROGRAM path otherwise.
 */
#include "render_args.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

namespace bexel {
namespace {

// Builds the vector of std::string that parseRenderArgs takes from a braced list of literals.
std::vector<std::string> words(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

// A burst is written start:seed:theme. The seed 2147483647 is the largest 32-bit signed value and
// is accepted, while 2147483648 is rejected in the bad-arguments cases.
TEST(RenderArgs, SceneOptions) {
    const auto parsed = parseRenderArgs(
        words({"--out", "a.png", "--clock", "1.5", "--theme", "gold", "--size", "72", "--paused",
               "--calm", "--hover", "--burst", "0.5:42:rose", "--burst", "1:2147483647:ruby"}));
    ASSERT_TRUE(std::holds_alternative<RenderRequest>(parsed));
    const auto& request = std::get<RenderRequest>(parsed);
    EXPECT_EQ(request.out, "a.png");
    const auto& scene = std::get<SceneRequest>(request.what);
    EXPECT_EQ(scene.clock, 1.5);
    EXPECT_EQ(scene.look.theme, "gold");
    EXPECT_EQ(scene.look.size, 72);
    // --paused, --calm and --hover set paused, reducedMotion and hovered respectively.
    EXPECT_TRUE(scene.look.paused && scene.look.reducedMotion && scene.look.hovered);
    ASSERT_EQ(scene.bursts.size(), 2u);
    EXPECT_EQ(scene.bursts[0].start, 0.5);
    EXPECT_EQ(scene.bursts[0].event.seed, 42);
    EXPECT_EQ(scene.bursts[0].event.theme, "rose");
    EXPECT_EQ(scene.bursts[1].event.seed, 2147483647);
}

// With only --out, the scene defaults to clock 0, theme ruby, size 104 and no bursts.
TEST(RenderArgs, DefaultsAndPreview) {
    const auto scene = std::get<SceneRequest>(
        std::get<RenderRequest>(parseRenderArgs(words({"--out", "x.png"}))).what);
    EXPECT_EQ(scene.clock, 0.0);
    EXPECT_EQ(scene.look.theme, "ruby");
    EXPECT_EQ(scene.look.size, 104);
    EXPECT_TRUE(scene.bursts.empty());

    // --preview takes width:height and yields a preview request instead of a scene, keeping
    // --theme.
    const auto preview = std::get<PreviewRequest>(
        std::get<RenderRequest>(
            parseRenderArgs(words({"--preview", "100:50", "--theme", "rose", "--out", "p.png"})))
            .what);
    EXPECT_EQ(preview.width, 100);
    EXPECT_EQ(preview.height, 50);
    EXPECT_EQ(preview.theme, "rose");
}

// Each case must produce an ArgumentError with a non-empty message and no newline. The cases cover
// a missing, empty or repeated --out, and non-numeric, NaN and overflowing numbers. They also
// cover a case-mismatched or unknown theme, non-positive or partly numeric sizes, and wrong field
// counts. The rest are out-of-range or fractional seeds, bad or oversized preview boxes, scene
// options mixed with --preview, unknown flags and stray words.
TEST(RenderArgs, BadArgumentsGiveOneLine) {
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--clock", "1"},
        {"--out"},
        {"--out", ""},
        {"--out", "a", "--out", "b"},
        {"--out", "a", "--clock", "soon"},
        {"--out", "a", "--clock", "nan"},
        {"--out", "a", "--clock", "1e999"},
        {"--out", "a", "--clock"},
        {"--out", "a", "--theme", "Rose"},
        {"--out", "a", "--size", "0"},
        {"--out", "a", "--size", "-5"},
        {"--out", "a", "--size", "12abc"},
        {"--out", "a", "--burst", "1:2"},
        {"--out", "a", "--burst", "1:2:ruby:4"},
        {"--out", "a", "--burst", "1:-1:ruby"},
        {"--out", "a", "--burst", "1:2147483648:ruby"},
        {"--out", "a", "--burst", "1:2.5:ruby"},
        {"--out", "a", "--burst", "x:2:ruby"},
        {"--out", "a", "--burst", "1:2:emerald"},
        {"--out", "a", "--preview", "0:10"},
        {"--out", "a", "--preview", "10"},
        {"--out", "a", "--preview", "10:-3"},
        {"--out", "a", "--preview", "10:10:10"},
        {"--out", "a", "--preview", "100000:10"},
        {"--out", "a", "--preview", "42:42", "--clock", "1"},
        {"--out", "a", "--preview", "42:42", "--calm"},
        {"--out", "a", "--frobnicate"},
        {"--out", "a", "extra"},
    };
    for (const auto& args : cases) {
        const auto parsed = parseRenderArgs(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        ASSERT_TRUE(std::holds_alternative<ArgumentError>(parsed)) << shown;
        const std::string& message = std::get<ArgumentError>(parsed).message;
        EXPECT_FALSE(message.empty()) << shown;
        EXPECT_EQ(message.find('\n'), std::string::npos) << shown;
    }
    // Seven copies of an otherwise valid burst are rejected, so the error comes from the count
    // alone.
    std::vector<std::string> seven{"--out", "a"};
    for (int i = 0; i < 7; ++i) seven.insert(seven.end(), {"--burst", "0:1:ruby"});
    EXPECT_TRUE(std::holds_alternative<ArgumentError>(parseRenderArgs(seven)));
}

// The real program, as the docs and scripts run it.
class RenderTool : public ::testing::Test {
  protected:
    struct Run {
        int exitCode;
        QByteArray err;
    };

    // Waits up to 30 seconds. A timeout fails the test, but the exit code and standard error are
    // still returned.
    Run run(const QStringList& args) {
        const char* dist = std::getenv("BEXEL_DIST");
        const QString program =
            dist ? QDir(dist).filePath("bexel-render") : QString(BEXEL_RENDER_PROGRAM);
        QProcess process;
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(30000));
        return {process.exitCode(), process.readAllStandardError()};
    }

    // Files live in the fixture's temporary directory, which is removed when the fixture is
    // destroyed.
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

// The image is 440×440 like the scene window. Its corner stays transparent and the anchor (220,
// 302) is covered by the emblem. More than 500 non-transparent pixels in the top 230 rows show
// particles drawn well above the emblem.
TEST_F(RenderTool, PaintsTheSceneIntoATransparentWindowSizedPng) {
    const Run r = run({"--out", path("scene.png"), "--clock", "0.6", "--burst", "0:12345:gold",
                       "--burst", "0.3:99:rose", "--theme", "rose"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage image(path("scene.png"));
    ASSERT_EQ(image.size(), QSize(440, 440));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(220, 302)), 255);
    // Particles above the emblem.
    int above = 0;
    for (int y = 0; y < 230; ++y) {
        for (int x = 0; x < 440; ++x) above += qAlpha(image.pixel(x, y)) > 0;
    }
    EXPECT_GT(above, 500);
}

// Identical arguments must give identical pixels. Changing only the seed, from 777 to 778, must
// change the picture.
TEST_F(RenderTool, SameArgumentsSamePicture) {
    const QStringList args{"--clock", "1.1", "--burst", "0.5:777:ruby", "--hover"};
    ASSERT_EQ(run(QStringList{"--out", path("a.png")} + args).exitCode, 0);
    ASSERT_EQ(run(QStringList{"--out", path("b.png")} + args).exitCode, 0);
    EXPECT_EQ(QImage(path("a.png")), QImage(path("b.png")));
    ASSERT_EQ(run({"--out", path("c.png"), "--clock", "1.1", "--burst", "0.5:778:ruby", "--hover"})
                  .exitCode,
              0);
    EXPECT_NE(QImage(path("a.png")), QImage(path("c.png")));
}

// The 100×50 preview is centred at (50, 25). Pixel x has its centre at x + 0.5, which mirrors to
// 99.5 − x, the centre of pixel 99 − x. The tolerance of 2 covers anti-aliasing rounding.
TEST_F(RenderTool, PaintsThePreview) {
    ASSERT_EQ(run({"--out", path("p.png"), "--preview", "100:50", "--theme", "gold"}).exitCode, 0);
    const QImage image(path("p.png"));
    ASSERT_EQ(image.size(), QSize(100, 50));
    EXPECT_EQ(qAlpha(image.pixel(50, 25)), 255);
    // Centred: the two lobes mirror each other.
    for (int x : {4, 8, 10, 11}) {  // the shadow and the edge at the lobes' sides
        EXPECT_NEAR(qAlpha(image.pixel(x, 12)), qAlpha(image.pixel(99 - x, 12)), 2) << x;
    }
}

// Each argument error must exit with code 2 and print exactly one line starting with the program
// name. The output file must not exist afterwards.
TEST_F(RenderTool, BadArgumentsExitTwoWithOneLineAndWriteNothing) {
    for (const QStringList& args :
         {QStringList{"--out", path("bad.png"), "--burst", "1:2:emerald"},
          QStringList{"--out", path("bad.png"), "--preview", "0:3"}, QStringList{"--clock", "1"},
          QStringList{"--out", path("bad.png"), "--nope"}}) {
        const Run r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("bexel-render: ")) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(path("bad.png")));
    }
}

// A path in a directory that does not exist must exit with code 1 and a "cannot write" message,
// and the temporary directory must stay empty.
TEST_F(RenderTool, UnwritableOutputFailsWithoutLeavingAFile) {
    const Run r = run({"--out", path("missing-dir/x.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("bexel-render: cannot write")) << r.err.toStdString();
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

}  // namespace
}  // namespace bexel
