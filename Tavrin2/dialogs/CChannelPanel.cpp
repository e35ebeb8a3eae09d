/*
 * Turns pictures handed over by engine threads into images and paints the last one with the
 * channel label. Picture converts outside the lock, stores image_ under it, then queues a repaint;
 * paintEvent takes its own reference through LastImage, so drawing does not hold the lock. A
 * picture that cannot be converted leaves the previous image in place.
 */
#include "CChannelPanel.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPainter>

#include <algorithm>

CChannelPanel::CChannelPanel(int channel, QWidget* parent)
    : QWidget(parent), channel_(channel), label_(QString("CH%1").arg(channel + 1))
{
    setMinimumSize(176, 144);
    // Qt no longer erases the background, so paintEvent has to cover the whole panel in both
    // branches.
    setAttribute(Qt::WA_OpaquePaintEvent);
    label_.setTextFormat(Qt::PlainText);
    label_.setPerformanceHint(QStaticText::AggressiveCaching);
}

QImage CChannelPanel::ToImage(VideoPicture& p)
{
    const int w = p.width, h = p.height;
    if (w <= 0 || h <= 0)
        return {};
    if (p.depth == 32) {
        const int stride = p.stride > 0 ? p.stride : w * 4;
        if (stride < w * 4 || stride % 4 != 0 || p.data.size() < size_t(stride) * size_t(h))
            return {};
        // The image takes the picture's bytes over: no copy.
        auto* bytes = new PictureBytes(std::move(p.data));
        // The heap-held bytes live until the last QImage sharing them is gone, when the cleanup
        // function deletes them.
        return QImage(
            bytes->data(), w, h, stride, QImage::Format_RGB32,
            [](void* owned) { delete static_cast<PictureBytes*>(owned); }, bytes);
    }
    if (p.depth == 16) {
        const int stride = p.stride > 0 ? p.stride : w * 2;
        if (p.data.size() < size_t(stride) * size_t(h))
            return {};
        // Copied because the image only borrows the bytes, which p still owns.
        return QImage(p.data.data(), w, h, stride, QImage::Format_RGB16).copy();
    }
    if (p.depth != 12)
        return {};
    // Planar 4:2:0 as the picture layout places it.
    PictureLayout layout;
    if (!LayoutPicture(w, h, 12, &layout) || p.stride != layout.stride[0] ||
        p.data.size() < layout.bytes)
        return {};
    const int ys = layout.stride[0], cs = layout.stride[1];
    const uint8_t* Y = p.data.data();
    const uint8_t* U = Y + layout.offset[1];
    const uint8_t* V = Y + layout.offset[2];
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Fixed-point conversion in 1/256 steps, 128 added for rounding: Y 16 with neutral
            // chroma 128 gives 0, and Y 235 gives 65390 >> 8 = 255. One chroma sample serves a 2 x
            // 2 block.
            const int c = Y[size_t(y) * ys + x] - 16;
            const int d = U[size_t(y / 2) * cs + x / 2] - 128;
            const int e = V[size_t(y / 2) * cs + x / 2] - 128;
            const int r = std::clamp((298 * c + 409 * e + 128) >> 8, 0, 255);
            const int g = std::clamp((298 * c - 100 * d - 208 * e + 128) >> 8, 0, 255);
            const int b = std::clamp((298 * c + 516 * d + 128) >> 8, 0, 255);
            out[x] = qRgb(r, g, b);
        }
    }
    return img;
}

void CChannelPanel::Picture(VideoPicture&& picture)
{
    QImage img = ToImage(picture);
    if (img.isNull())
        return;
    {
        QMutexLocker hold(&lock_);
        image_ = std::move(img);
    }
    ++pictures_;
    // Queued, because widgets may be updated only from the GUI thread.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void CChannelPanel::SetHidden(bool hidden)
{
    hidden_ = hidden;
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

QImage CChannelPanel::LastImage() const
{
    QMutexLocker hold(&lock_);
    return image_;
}

void CChannelPanel::Clear()
{
    {
        QMutexLocker hold(&lock_);
        image_ = QImage();
    }
    // Called directly, so Clear belongs on the GUI thread.
    update();
}

void CChannelPanel::paintEvent(QPaintEvent*)
{
    ++paints_;
    QPainter p(this);
    const QImage img = LastImage();
    if (!img.isNull() && !hidden_) {
        ++picturePaints_;
        p.drawImage(rect(), img);  // covers the whole panel
    } else {
        p.fillRect(rect(), Qt::black);
    }
    p.setPen(Qt::white);
    p.drawStaticText(4, 2, label_);
}
