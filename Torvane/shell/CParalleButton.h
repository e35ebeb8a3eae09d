#pragma once

#include <QToolButton>

// A parallelogram tab button; reports right clicks with its index.
class CParalleButton : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int kSlant = 12;

    explicit CParalleButton(QWidget* parent = nullptr);
    ~CParalleButton() override;

    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }

    // Sets the text, then fits the width to the current height.
    void setText(const QString& text);
    // With the current height a plain resize; otherwise fits the width to h.
    void resize(int w, int h);
    void resize(const QSize& size) { resize(size.width(), size.height()); }

signals:
    void RClicked(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitWidth(int h);

    int m_index = 0;
};
