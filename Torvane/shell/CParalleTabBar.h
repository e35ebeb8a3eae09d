/*
 * Declares a tab strip that holds its buttons as child widgets and scrolls by hiding tabs at the
 * left end. A click is reported by signal; setCurrentIndex, not the click, shows or hides the
 * close button.
 */
#pragma once

#include <QFrame>
#include <QList>

class CParalleButton;
class QButtonGroup;
class QToolButton;

// A strip of overlapping parallelogram tabs with scroll arrows and a close
// button at the right.
class CParalleTabBar : public QFrame
{
    Q_OBJECT
public:
    explicit CParalleTabBar(QWidget* parent = nullptr);
    ~CParalleTabBar() override;

    void addTab(const QString& text);
    void removeTab(int index);
    // Returns false and changes nothing when no tab has this index.
    bool setCurrentIndex(int index);

    int count() const { return int(m_tabs.size()); }
    CParalleButton* tab(int index) const;
    QButtonGroup* buttonGroup() const { return m_group; }
    QToolButton* closeButton() const { return m_closeButton; }
    QToolButton* leftArrow() const { return m_leftArrow; }
    QToolButton* rightArrow() const { return m_rightArrow; }
    int firstVisible() const { return m_firstVisible; }
    int totalWidth() const { return m_totalWidth; }
    int visibleWidth() const { return m_visibleWidth; }
    int availableWidth() const { return m_availableWidth; }

signals:
    void clicked(int index);
    void RClicked(int index);
    void closedClicked();

public slots:
    void onPreOne();
    void onNxtOne();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutTabs();
    void showArrows(bool show);
    void recountWidths();

    QList<CParalleButton*> m_tabs;
    QButtonGroup* m_group = nullptr;
    QToolButton* m_closeButton = nullptr;
    QToolButton* m_leftArrow = nullptr;
    QToolButton* m_rightArrow = nullptr;
    // Tabs before this position are hidden.
    int m_firstVisible = 0;
    // Sum of the tab widths, each less the slant.
    int m_totalWidth = 0;
    // The same sum from m_firstVisible on; also the x where addTab puts a new tab.
    int m_visibleWidth = 0;
    // Bar width less 70 for the controls; 0 until the first resize event.
    int m_availableWidth = 0;
};
