// A channel's drawing panel, docked in the main dialog: it shows the last
// picture the engine drew for the channel.
#pragma once

#include <QImage>
#include <QMutex>
#include <QStaticText>
#include <QWidget>

#include <atomic>

#include "DvxNotify.h"

class CChannelPanel : public QWidget, public IDvxVideoOut {
    Q_OBJECT
public:
    explicit CChannelPanel(int channel, QWidget* parent = nullptr);

    // Engine threads.
    void Picture(VideoPicture&& picture) override;
    void SetHidden(bool hidden) override;

    int Channel() const { return channel_; }
    int Pictures() const { return pictures_.load(); }
    // Times the panel was painted, and of those the paints that showed a
    // picture.
    int Paints() const { return paints_; }
    int PicturePaints() const { return picturePaints_; }
    QImage LastImage() const;
    // Back to the empty panel (on stop).
    void Clear();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    static QImage ToImage(VideoPicture& p);  // may take p's bytes
    int channel_;
    mutable QMutex lock_;
    QImage image_;
    std::atomic<int> pictures_{0};
    int paints_ = 0;
    int picturePaints_ = 0;
    std::atomic<bool> hidden_{false};
    QStaticText label_;  // laid out once, not at every paint
};
