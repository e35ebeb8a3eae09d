#pragma once

#include <QDialog>
#include <QFrame>

// Frameless panel with a dark title band; the visible part of CFancyDialog.
class CWindow : public QFrame
{
    Q_OBJECT
public:
    explicit CWindow(QWidget* parent = nullptr);
    ~CWindow() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A frameless dialog: a dimming layer over its parent (or the primary
// screen) with a rounded CWindow panel centred on it.
class CFancyDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CFancyDialog(QWidget* parent = nullptr);
    ~CFancyDialog() override;

    CWindow* panel() const { return m_panel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CWindow* m_panel = nullptr;
};
