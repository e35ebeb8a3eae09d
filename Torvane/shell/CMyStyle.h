#pragma once

#include <QProxyStyle>

class QStyleOptionButton;
class QStyleOptionToolButton;

// The application style: the base style with its own tool-button labels
// (an enabled auto-raise button shows its Selected pixmap) and check boxes.
class CMyStyle : public QProxyStyle
{
    Q_OBJECT
public:
    CMyStyle();
    ~CMyStyle() override;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

private:
    void drawToolButtonLabel(const QStyleOptionToolButton* option, QPainter* painter,
                             const QWidget* widget) const;
    void drawArrow(const QStyleOptionToolButton* option, const QRect& rect, QPainter* painter,
                   const QWidget* widget) const;
    void drawCheckBox(const QStyleOptionButton* option, QPainter* painter,
                      const QWidget* widget) const;
};
