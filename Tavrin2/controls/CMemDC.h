#pragma once
// A back buffer for one paint: drawing goes to an image that is copied to
// the target in one step when the object ends. On a printing context it
// draws straight through.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <memory>

class CMemDC {
public:
    // The area is the target's clip box; filled with its background colour.
    explicit CMemDC(QPainter* target);
    // The area given (the clip box when null). With copyFirst the buffer
    // starts from what the target shows there (transparent background
    // mode); else it is filled with the target's background colour.
    CMemDC(QPainter* target, const QRect* rect, bool copyFirst);
    ~CMemDC();

    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // The painter to draw with, in the target's own coordinates.
    QPainter* painter() { return m_offScreen ? &m_mem : m_target; }
    QPainter* operator->() { return painter(); }

    bool isOffScreen() const { return m_offScreen; }
    QRect rect() const { return m_rect; }

    static bool IsPrinting(const QPainter* p);

private:
    void init(const QRect* rect, bool copyFirst);

    QImage m_bitmap;
    QPainter m_mem;
    QPainter* m_target;
    QRect m_rect;
    bool m_offScreen;
    bool m_blend = false;
};
