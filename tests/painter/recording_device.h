#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QTransform>

#include <memory>
#include <vector>

namespace bexel::testing {

// One drawing call as the paint engine received it, with the painter's state at that moment.
struct RecordedOp {
    enum Kind { image, line, path, other } kind = other;
    QTransform transform;  // logical coordinates to the device
    double opacity = 1.0;
    qint64 imageKey = 0;  // QImage::cacheKey() of a drawn image
    QRectF target;        // where an image went, before the transform
    QLineF lineAt;        // a line, before the transform
    QPen pen;

    // Pixels per unit and rotation (radians) of the transform, assuming no shear.
    double scale() const;
    double angle() const;
};

// A paint device that paints nothing and records every call, to check what was drawn and in
// which order.
class RecordingDevice : public QPaintDevice {
  public:
    explicit RecordingDevice(QSize size = {440, 440});
    ~RecordingDevice() override;

    QPaintEngine* paintEngine() const override;
    const std::vector<RecordedOp>& ops() const { return ops_; }
    std::vector<RecordedOp> opsOfKind(RecordedOp::Kind kind) const;

  protected:
    int metric(PaintDeviceMetric metric) const override;

  private:
    friend class RecordingEngine;
    QSize size_;
    std::vector<RecordedOp> ops_;
    std::unique_ptr<QPaintEngine> engine_;
};

}  // namespace bexel::testing
