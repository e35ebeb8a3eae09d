#pragma once
// The program's bitmap resources, by numeric identifier, and colour values
// in the 0x00BBGGRR form.
#include <QColor>
#include <QImage>

using COLORREF = quint32;

constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
inline QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// A null image when the identifier names no bitmap.
QImage LoadSkinBitmap(int id);
