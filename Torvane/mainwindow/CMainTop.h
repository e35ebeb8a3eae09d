// The main window's 45-pixel title bar: logo and company text at the left,
// version, preferences, minimise, maximise and close at the right. A drag
// reports offsets through toMove, a double-click maximises or restores.
#pragma once

#include "CMoveWndHander.h"

class QLabel;
class QToolButton;

class CMainTop : public CMoveWndHander {
    Q_OBJECT
public:
    explicit CMainTop(QWidget* parent);
    ~CMainTop() override;

    // True from onButtonPress until the next mouse release: moves do not drag.
    bool dragBlocked = false;
    QLabel* titleLabel = nullptr;
    QToolButton* logoButton = nullptr;
    QToolButton* versionButton = nullptr;
    QToolButton* closeButton = nullptr;
    QToolButton* maxButton = nullptr;
    QToolButton* minButton = nullptr;
    QToolButton* preferenceButton = nullptr;

public slots:
    // Asks before closing every window; on Yes stores Size/max (1 when the
    // window was maximised, else 0).
    void onClose(bool bChecked);
    void onMaxNormal(bool);
    void onMinimal(bool);
    void onButtonPress();
    void onPreference();
    void onVersionInfo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncMaxIcon();
};
