#pragma once
// A static text control that draws its own text: colour, font, background
// colour or two-colour gradient, 3-D text, rotation, blinking and links.
// Every setter returns the label so that calls chain.
#include "SkinBitmap.h"

#include <QCursor>
#include <QFrame>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QPainter;

// Static control styles read by the label.
enum : unsigned {
    SS_CENTER = 0x1,
    SS_RIGHT = 0x2,
    SS_LEFTNOWORDWRAP = 0xC,
    SS_NOTIFY = 0x100,
    SS_CENTERIMAGE = 0x200,
    WS_BORDER = 0x800000,
    WS_EX_TRANSPARENT = 0x20,
    WS_EX_STATICEDGE = 0x20000,
};

constexpr unsigned NM_LABEL_CLICK = 0x8200;

// The font description the label keeps and makes its font from.
struct CLogFont {
    int height = 0; // pixels; negative is the character height
    int width = 0;
    int escapement = 0; // tenths of a degree
    int orientation = 0;
    int weight = 400;
    unsigned char italic = 0;
    unsigned char underline = 0;
    unsigned char strikeOut = 0;
    unsigned char charSet = 0;
    QString faceName; // at most 31 characters

    static CLogFont FromFont(const QFont& f);
    QFont ToFont() const;
};

class CLabel : public QFrame {
    Q_OBJECT
public:
    enum LinkKind { LinkNone = 0, LinkUrl = 1, LinkMail = 2 };
    enum BlinkKind { BlinkNone = 0, BlinkText = 1, BlinkBackground = 2 };

    explicit CLabel(QWidget* parent = nullptr, unsigned style = 0);
    ~CLabel() override;

    virtual CLabel& SetBkColor(COLORREF colour, COLORREF endColour = 0, bool gradient = false);
    virtual CLabel& SetTextColor(COLORREF colour);
    virtual CLabel& SetText(const QString& text);
    virtual CLabel& SetFontBold(bool bold);
    virtual CLabel& SetFontName(const QString& face, unsigned char charSet = 1);
    virtual CLabel& SetFontUnderline(bool underline);
    virtual CLabel& SetFontItalic(bool italic);
    virtual CLabel& SetFontSize(int points);
    virtual CLabel& SetSunken(bool sunken);
    virtual CLabel& SetBorder(bool border);
    virtual CLabel& SetTransparent(bool transparent);
    virtual CLabel& FlashText(bool flash);
    virtual CLabel& FlashBackground(bool flash);
    virtual CLabel& SetLink(bool link, bool notifyParent);
    virtual CLabel& SetLinkCursor(const QCursor& cursor);
    virtual CLabel& Set3DText(bool on, bool offsetPlus = false);
    virtual CLabel& SetRotationAngle(int degrees, bool rotated);
    virtual CLabel& SetText3DHiliteColor(COLORREF colour);
    virtual CLabel& SetFont(const CLogFont& font);
    virtual CLabel& SetMailLink(bool link, bool notifyParent);
    virtual CLabel& SetLinkUrl(const QString& url);

    QString GetWindowText() const { return m_windowText; }
    unsigned GetStyle() const { return m_style; }
    unsigned GetExStyle() const { return m_exStyle; }
    const CLogFont& logFont() const { return m_logFont; }
    const QFont& labelFont() const { return m_font; }
    COLORREF textColor() const { return m_textColor; }
    bool blinkPhase() const { return m_blinkPhase; }
    bool timerRunning() const { return m_timerRunning; }
    int blinkKind() const { return m_blinkKind; }
    int linkKind() const { return m_linkKind; }
    bool hasBackgroundBrush() const { return m_hasBkBrush; }
    // The text colour of this paint (text blinking hides it every other tick).
    QColor PaintTextColor() const;
    // Qt text flags for the static style and the text.
    int TextFormat(const QString& text) const;

    static void DrawGradRect(QPainter& p, const QRect& r, COLORREF start, COLORREF end, int bands = 100);
    // Opens links; tests replace it so that no desktop helper starts.
    static void SetUrlOpener(std::function<bool(const QUrl&)> opener);

protected:
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void enterEvent(QEvent* e) override;

private:
    void ReconstructFont();
    void Redraw();
    void StopTimer();
    void StartBlink(int kind);
    void SetLinkKind(int kind, bool notifyParent);

    COLORREF m_textColor;
    COLORREF m_hiliteColor = 0xFFFFFF;
    QColor m_defaultBrush;
    bool m_hasBkBrush = false;
    CLogFont m_logFont;
    QFont m_font;
    bool m_blinkPhase = false;
    bool m_timerRunning = false;
    int m_timerId = 0;
    int m_linkKind = LinkNone;
    bool m_transparent = false;
    bool m_3dText = false;
    bool m_notifyParent = false;
    bool m_rotated = false;
    int m_blinkKind = BlinkNone;
    std::optional<QCursor> m_linkCursor;
    bool m_3dOffsetPlus = false;
    bool m_gradient = false;
    COLORREF m_gradientEnd = 0;
    COLORREF m_bkColor = 0;
    QString m_linkUrl;
    QString m_windowText;
    unsigned m_style;
    unsigned m_exStyle = 0;
};
