#pragma once

#include "CTitleBar.h"

// Title bar of the small tool windows: button images from a skin folder, no
// minimise button; its close button hides the window and reports closed().
class CDialogTitle : public CTitleBar
{
    Q_OBJECT
public:
    explicit CDialogTitle(QWidget* parent);
    ~CDialogTitle() override;

    void setSkinPath(const QString& path);
    QString skinPath() const { return m_skinPath; }
    using CTitleBar::onMaxNormal;

signals:
    void closed();

public slots:
    void onMinimal() override;
    void onMaxNormal(bool checked) override;
    void onClose() override;

private:
    QString m_skinPath;
};
