/*
 * Provides a QPaintDevice whose engine paints nothing and records draw calls instead. Each image,
 * pixmap, line, path or polygon call appends a RecordedOp to the device's list, with the painter's
 * combined transform, opacity and pen at that moment. Tests paint on the device through an
 * ordinary QPainter and then read ops() or opsOfKind() in call order. metric gives QPainter a
 * fixed size, 96 dpi and a pixel ratio of 1.
 */
#include "recording_device.h"

#include <QPainter>

#include <cmath>

namespace bexel::testing {

// The engine appends straight into the device's ops_ through the friend declaration. The device
// owns the engine, so the engine's reference never outlives its device.
class RecordingEngine : public QPaintEngine {
  public:
    // Claiming every feature lets QPainter hand calls to the engine as made, instead of emulating
    // unsupported features first.
    explicit RecordingEngine(RecordingDevice& device)
        : QPaintEngine(QPaintEngine::AllFeatures), device_(device) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // State changes are ignored because current() reads the painter's live state at each draw
    // call.
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    // Only the destination rectangle and the image's cacheKey are kept. The source rectangle and
    // conversion flags are dropped.
    void drawImage(const QRectF& r, const QImage& image, const QRectF&,
                   Qt::ImageConversionFlags) override {
        RecordedOp op = current(RecordedOp::image);
        op.imageKey = image.cacheKey();
        op.target = r;
        device_.ops_.push_back(op);
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {
        device_.ops_.push_back(current(RecordedOp::other));
    }
    // Each line gets its own op, so a multi-line call shows up as that many consecutive line
    // records.
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            RecordedOp op = current(RecordedOp::line);
            op.lineAt = lines[i];
            device_.ops_.push_back(op);
        }
    }
    // A path is recorded by kind and painter state only; its geometry is not kept.
    void drawPath(const QPainterPath&) override {
        device_.ops_.push_back(current(RecordedOp::path));
    }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {
        device_.ops_.push_back(current(RecordedOp::other));
    }

  private:
    // painter() is the painter currently active on the device, so this is valid only inside a draw
    // call.
    RecordedOp current(RecordedOp::Kind kind) const {
        RecordedOp op;
        op.kind = kind;
        // The combined transform includes the window/viewport mapping as well as the world
        // transform, so it takes logical coordinates all the way to device pixels.
        op.transform = painter()->combinedTransform();
        op.opacity = painter()->opacity();
        op.pen = painter()->pen();
        return op;
    }

    RecordingDevice& device_;
};

// For a rotation with uniform scale s the determinant is s², so its root gives s. For example, a
// scale of 104 gives a determinant of 10816, whose root is 104. The absolute value keeps mirrored
// transforms positive.
double RecordedOp::scale() const {
    return std::sqrt(std::abs(transform.determinant()));
}
// With no shear and uniform scale, m11 = s·cos θ and m12 = s·sin θ, so atan2 returns θ whatever s
// is.
double RecordedOp::angle() const {
    return std::atan2(transform.m12(), transform.m11());
}

// The engine is built with a reference to this device. engine_ is declared after ops_, so it is
// destroyed first.
RecordingDevice::RecordingDevice(QSize size)
    : size_(size), engine_(std::make_unique<RecordingEngine>(*this)) {}

RecordingDevice::~RecordingDevice() = default;

// Every call returns the same engine, so all painters on this device record into one list.
QPaintEngine* RecordingDevice::paintEngine() const {
    return engine_.get();
}

// Returns a copy of the matching ops, keeping their recorded order.
std::vector<RecordedOp> RecordingDevice::opsOfKind(RecordedOp::Kind kind) const {
    std::vector<RecordedOp> found;
    for (const RecordedOp& op : ops_) {
        if (op.kind == kind) found.push_back(op);
    }
    return found;
}

// Reports a fixed resolution and pixel ratio, so QPainter adds no device scaling and the recorded
// transforms hold only what the code under test set.
int RecordingDevice::metric(PaintDeviceMetric metric) const {
    switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // The scaled ratio is the ratio 1 times Qt's fixed scale factor.
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
    }
}

}  // namespace bexel::testing
