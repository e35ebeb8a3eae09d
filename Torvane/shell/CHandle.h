#pragma once

#include <QToolButton>

// A checkable splitter handle drawn from skin images. Kinds 0 and 1 are
// vertical bars, 2 and 3 horizontal ones; 1 and 3 show the images of 0 and
// 2 with the checked state reversed.
class CHandle : public QToolButton
{
    Q_OBJECT
public:
    explicit CHandle(QWidget* parent = nullptr);
    ~CHandle() override;

    void setDirection(int kind);
    int direction() const { return m_kind; }
    // The image shown for the current kind, checked and mouse-over state.
    QString imageName() const;
    static QString imageName(int kind, bool checked, bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_kind = 0;
};
