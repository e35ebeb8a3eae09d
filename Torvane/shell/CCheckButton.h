#pragma once

#include <QToolButton>

// A framed button with centred text that shows a check mark when checked.
class CCheckButton : public QToolButton
{
    Q_OBJECT
public:
    explicit CCheckButton(QWidget* parent = nullptr);
    ~CCheckButton() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
