// One page of the video pane grid: its panes in one of the grid shapes.
#pragma once

#include <QFrame>
#include <QList>

class CVideoWidget;
class QGridLayout;

class CVideoWindow : public QFrame {
    Q_OBJECT
public:
    explicit CVideoWindow(QWidget* parent);
    ~CVideoWindow() override;

    virtual void buildLayout(bool install);

    // 0 grid, 1 a single pane, 2 one pane enlarged by a double click.
    int showMode() const { return m_showMode; }
    int shownCount() const { return m_shownCount; }
    QList<CVideoWidget*>& panes() { return m_panes; }
    QGridLayout* gridLayout() const { return m_grid; }

public slots:
    void SetShowWndNum(int nNum);
    virtual void updateLayout();
    void changeShowMode(void* hWnd);

private:
    QGridLayout* m_grid = nullptr;
    int m_shownCount = 0;
    int m_selected = -1;
    QList<CVideoWidget*> m_panes;
    int m_showMode = 0;
};
