#pragma once

#include <QToolButton>

// A tool button carrying a command id; reports press and release with it.
class CCommandButton : public QToolButton
{
    Q_OBJECT
public:
    explicit CCommandButton(QWidget* parent = nullptr);
    ~CCommandButton() override;

    int command() const { return m_command; }
    void setCommand(int command) { m_command = command; }
    // Paints "ON" or "OFF" over the button after its own look.
    void setShowStateText(bool show) { m_showStateText = show; update(); }

signals:
    void clicked(int command, int state);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_command = 0;
    bool m_showStateText = false;
};
