/*
 * Redirects one paint into an image and puts the result on the target in a single step. The
 * constructors decide whether to buffer, init fixes the area and prepares an image painter that
 * accepts the target's own coordinates, and the destructor copies the image back. While buffering,
 * the target has to stay active, with the transform it had at construction, until this object is
 * destroyed.
 */
#include "CMemDC.h"

#include <QPaintDevice>
#include <QPaintEngine>

bool CMemDC::IsPrinting(const QPainter* p)
{
    if (!p || !p->device())
        return false;
    if (p->device()->devType() == QInternal::Printer)
        return true;
    const QPaintEngine* engine = p->paintEngine();
    return engine && (engine->type() == QPaintEngine::Pdf || engine->type() == QPaintEngine::Windows
                      || engine->type() == QPaintEngine::MacPrinter);
}

CMemDC::CMemDC(QPainter* target) : m_target(target), m_offScreen(!IsPrinting(target))
{
    init(nullptr, false);
}

CMemDC::CMemDC(QPainter* target, const QRect* rect, bool copyFirst)
    : m_target(target), m_offScreen(!IsPrinting(target))
{
    init(rect, copyFirst);
}

void CMemDC::init(const QRect* rect, bool copyFirst)
{
    // A null or inactive target turns buffering off, so painter() returns the target as given and
    // the destructor leaves it alone.
    if (!m_target || !m_target->isActive()) {
        m_offScreen = false;
        return;
    }
    if (rect) {
        m_rect = rect->normalized();
    } else if (m_target->hasClipping()) {
        m_rect = m_target->clipBoundingRect().toAlignedRect();
    } else {
        const QPaintDevice* dev = m_target->device();
        m_rect = m_target->worldTransform().inverted().mapRect(QRect(0, 0, dev->width(), dev->height()));
    }
    if (!m_offScreen)
        return;
    // Device size of the area, back to logical units for the copy.
    const QRect device = m_target->worldTransform().mapRect(m_rect);
    // An empty area still gets a 1 x 1 image, because QPainter cannot begin on a null one.
    m_bitmap = QImage(qMax(1, device.width()), qMax(1, device.height()), QImage::Format_ARGB32_Premultiplied);
    if (copyFirst) {
        // An image target gives its pixels; on a widget the buffer starts
        // clear and is blended over what the widget's parent painted.
        const QImage* source = m_target->device()->devType() == QInternal::Image
            ? static_cast<const QImage*>(m_target->device())
            : nullptr;
        if (source)
            m_bitmap = source->copy(device).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        else
            m_bitmap.fill(Qt::transparent);
        m_blend = true;
    } else {
        m_bitmap.fill(m_target->background().color());
    }
    m_mem.begin(&m_bitmap);
    // Logical points go through the target's transform first and are then shifted to the image's
    // origin. With a target translated by (10, 20) and an area starting at (5, 5), device starts
    // at (15, 25), so logical (5, 5) lands on image pixel (0, 0).
    m_mem.setTransform(m_target->worldTransform() * QTransform::fromTranslate(-device.left(), -device.top()));
    m_mem.setBackground(m_target->background());
    m_mem.setBackgroundMode(copyFirst ? Qt::TransparentMode : Qt::OpaqueMode);
    m_mem.setFont(m_target->font());
    m_mem.setPen(m_target->pen());
    m_mem.setBrush(m_target->brush());
}

CMemDC::~CMemDC()
{
    if (!m_offScreen)
        return;
    m_mem.end();
    m_target->save();
    const QRect device = m_target->worldTransform().mapRect(m_rect);
    // The rectangle is already in device pixels; leaving the transform on would apply it twice.
    m_target->resetTransform();
    m_target->setCompositionMode(m_blend ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
    m_target->drawImage(device.topLeft(), m_bitmap);
    m_target->restore();
}
