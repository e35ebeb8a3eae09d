#pragma once
// A static control that shows a short text as lit and unlit segments of
// seven- and fourteen-segment characters, colons and points.
#include "CDigiChar.h"
#include "SkinBitmap.h"

#include <QRectF>
#include <QWidget>

#include <memory>
#include <vector>

class CDigiStatic : public QWidget {
    Q_OBJECT
public:
    explicit CDigiStatic(QWidget* parent = nullptr);
    ~CDigiStatic() override;

    void SetText(const QString& text);
    void SetColor(COLORREF unlit, COLORREF lit);
    int ModifyDigiStyle(unsigned remove, unsigned add);
    void SetTransparent(bool transparent);
    void SetBackColor(COLORREF colour);
    // The control's own window text, shown while the text is "?".
    void SetWindowText(const QString& text);

    QString text() const { return m_text; }
    unsigned style() const { return m_style; }
    bool isDirty() const { return m_dirty; }
    unsigned exStyle() const { return m_exStyle; }

    // The characters of the text (rebuilt when dirty).
    const std::vector<std::unique_ptr<CDigiChar>>& Characters();
    // The cells of the characters in a client of w x h.
    QVector<QRectF> CellRects(int w, int h);
    // Outline pen colour for a segment colour: with the soft-outline bit
    // 3/4 of it and 1/4 of the background.
    QColor OutlineColor(COLORREF segment) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void BuildChars();
    void Redraw();

    QString m_text = QStringLiteral("?");
    bool m_dirty = true;
    std::vector<std::unique_ptr<CDigiChar>> m_chars;
    COLORREF m_offColor = RGB(0, 0x34, 0);
    COLORREF m_onColor = RGB(0, 0xFF, 0);
    COLORREF m_backColor = 0;
    unsigned m_style = DS_KEEPASPECT | DS_SOFTOUTLINE;
    bool m_transparent = false;
    unsigned m_exStyle = 0;
    QString m_windowText;
};
