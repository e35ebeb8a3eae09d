// The main window's title bar.
#pragma once

#include "CTitleBar.h"

class QAction;

class CMainTop : public CTitleBar {
    Q_OBJECT
public:
    explicit CMainTop(QWidget* parent);

    QToolButton* m_menuButton = nullptr;
    QAction* m_preferencesAction = nullptr;
    QAction* m_versionAction = nullptr;

public slots:
    void onMinimal() override;
    void onMaxNormal(bool checked) override;
    void onClose() override;
    // Each runs its dialog modally over the main window.
    void onPreferences();
    void onVersion();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
