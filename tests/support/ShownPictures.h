// Which recorded pictures the program shows: the frame codes in the panes
// (or channel panels) of a window, read from one grab of the screen as a
// screenshot sees it, so that a test says in one line that the panes are in
// step or that a step showed the next picture.
#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "FrameSource.h"

namespace shown {

using framecode::FrameCode;

// The picture a widget shows, by the widget's place on the screen.
struct ShownPicture {
    QWidget* pane = nullptr;
    QRect rect;
    std::optional<FrameCode> code;
};

// The codes in the given widgets' rectangles, from one grab of the screen.
inline std::vector<ShownPicture> CodesIn(const QList<QWidget*>& panes)
{
    std::vector<ShownPicture> shown;
    std::vector<framecode::Rect> rects;
    for (QWidget* pane : panes) {
        const QRect r(pane->mapToGlobal(QPoint(0, 0)), pane->size());
        shown.push_back(ShownPicture{pane, r, std::nullopt});
        rects.push_back(framecode::Rect{r.x(), r.y(), r.width(), r.height()});
    }
    const std::vector<std::optional<FrameCode>> codes = framecode::ShownCodes(rects);
    for (size_t i = 0; i < shown.size(); ++i)
        shown[i].code = codes[i];
    return shown;
}

// The code shown in a rectangle of a screenshot (a grab of the root window).
inline std::optional<FrameCode> CodeIn(const QImage& shot, const QRect& r)
{
    const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
    const std::vector<uint8_t> grey = framecode::LumaOfBgra(rgb.constBits(), rgb.width(), rgb.height(),
                                                            static_cast<int>(rgb.bytesPerLine()));
    return framecode::ReadCode(framecode::GrayView{grey.data(), rgb.width(), rgb.height(), rgb.width()},
                               framecode::Rect{r.x(), r.y(), r.width(), r.height()});
}

// The visible widgets of class Pane inside the window, top to bottom, left to
// right on the screen, and the codes they show.
template <class Pane>
std::vector<ShownPicture> ShownPictures(QWidget* window)
{
    QList<QWidget*> panes;
    for (Pane* pane : window->findChildren<Pane*>())
        if (pane->isVisible() && pane->width() > 0 && pane->height() > 0)
            panes.push_back(pane);
    std::sort(panes.begin(), panes.end(), [](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapToGlobal(QPoint(0, 0)), pb = b->mapToGlobal(QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return CodesIn(panes);
}

// How many pictures b lies after a on a stream of fps pictures a second
// (negative when before).
inline long PicturesBetween(const FrameCode& a, const FrameCode& b, int fps)
{
    return (static_cast<long>(b.stamp) - static_cast<long>(a.stamp)) * fps + (b.inSecond - a.inSecond);
}

// True when every pane shows a code and all lie within `pictures` of each
// other; why says otherwise.
inline bool InStep(const std::vector<ShownPicture>& shown, int fps, long pictures, std::string* why)
{
    const FrameCode* first = nullptr;
    long lo = 0, hi = 0;
    for (const ShownPicture& s : shown) {
        if (!s.code) {
            *why = "a pane shows no readable picture";
            return false;
        }
        if (first == nullptr)
            first = &*s.code;
        const long at = PicturesBetween(*first, *s.code, fps);
        lo = std::min(lo, at);
        hi = std::max(hi, at);
    }
    if (hi - lo > pictures) {
        *why = "the panes lie " + std::to_string(hi - lo) + " pictures apart";
        return false;
    }
    return true;
}

// The codes shown, one line each, for a failure message.
inline std::string Describe(const std::vector<ShownPicture>& shown)
{
    std::string out;
    for (const ShownPicture& s : shown)
        out += (s.code ? framecode::Describe(*s.code) : std::string("unreadable")) + "\n";
    return out;
}

}  // namespace shown
