#pragma once
// The drop-target registration of a grid: passes drag enter, over, leave
// and drop on to the grid's own handlers. Registers once, and only on a
// grid.
#include <QObject>

class CGridCtrl;
class QWidget;

class CGridDropTarget : public QObject {
    Q_OBJECT
public:
    CGridDropTarget() = default;
    bool Register(QWidget* wnd);
    void Revoke();
    CGridCtrl* Grid() const { return m_pGridCtrl; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    CGridCtrl* m_pGridCtrl = nullptr;
    bool m_bRegistered = false;
};
