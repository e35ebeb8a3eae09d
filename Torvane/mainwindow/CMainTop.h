// The main window's title bar.
#pragma once

#include "CTitleBar.h"

class CMainTop : public CTitleBar {
    Q_OBJECT
public:
    explicit CMainTop(QWidget* parent);

public slots:
    void onMinimal() override;
    void onMaxNormal(bool checked) override;
    void onClose() override;
};
