/*
 * Sits as an event filter on a grid and turns its drag and drop events into calls on the grid's
 * handlers, whose results decide whether each event is accepted. Register installs the filter and
 * Revoke removes it, after which Register can be called again.
 */
#include "CGridDropTarget.h"

#include "CGridCtrl.h"

#include <QDropEvent>

bool CGridDropTarget::Register(QWidget* wnd)
{
    if (m_bRegistered)
        return false;
    auto* grid = qobject_cast<CGridCtrl*>(wnd);
    if (!grid)
        return false;
    m_pGridCtrl = grid;
    grid->setAcceptDrops(true);
    grid->installEventFilter(this);
    m_bRegistered = true;
    return true;
}

void CGridDropTarget::Revoke()
{
    if (m_bRegistered && m_pGridCtrl)
        m_pGridCtrl->removeEventFilter(this);
    m_bRegistered = false;
    m_pGridCtrl = nullptr;
}

bool CGridDropTarget::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != m_pGridCtrl)
        return false;
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto* d = static_cast<QDragMoveEvent*>(e);
        const Qt::DropAction a = e->type() == QEvent::DragEnter
            ? m_pGridCtrl->OnDragEnter(d->mimeData(), d->keyboardModifiers(), d->pos())
            : m_pGridCtrl->OnDragOver(d->mimeData(), d->keyboardModifiers(), d->pos());
        if (a == Qt::IgnoreAction) {
            d->ignore();
        } else {
            d->setDropAction(a);
            d->accept();
        }
        // True ends the handling here, even for a refused drag, so the grid's own QWidget drag
        // handlers do not run.
        return true;
    }
    case QEvent::DragLeave:
        m_pGridCtrl->OnDragLeave();
        return true;
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        if (m_pGridCtrl->OnDrop(d->mimeData(), d->dropAction(), d->pos()))
            d->acceptProposedAction();
        else
            d->ignore();
        return true;
    }
    default:
        return false;
    }
}
