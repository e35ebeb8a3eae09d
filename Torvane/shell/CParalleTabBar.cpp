/*
 * Lays parallelogram tabs out from the left, each overlapping the next by the slant, and scrolls
 * by hiding the tabs before m_firstVisible. Adding, removing, scrolling and resizing keep two sums
 * of tab steps, one over the whole list and one from m_firstVisible on; compared with
 * m_availableWidth they decide whether the arrows show and whether a scroll step is taken. Tab
 * clicks are passed on as signals, and calling setCurrentIndex is left to the owner.
 */
#include "CParalleTabBar.h"

#include "CParalleButton.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QIcon>
#include <QStyle>
#include <QToolButton>

namespace {

int overlapWidth(const CParalleButton* tab)
{
    // A tab 100 wide advances the next one by 88, so their slanted edges meet.
    return tab ? tab->width() - CParalleButton::kSlant : 0;
}

} // namespace

CParalleTabBar::CParalleTabBar(QWidget* parent)
    : QFrame(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_group = new QButtonGroup(this);
    connect(m_group, &QButtonGroup::idClicked, this, &CParalleTabBar::clicked);

    m_closeButton = new QToolButton(this);
    m_closeButton->setFixedSize(17, 16);
    m_closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_closeButton->setStyleSheet(QStringLiteral(
        "QToolButton{border:0px; border-radius:0px; background:transparent;}"
        "QToolButton:hover,QToolButton:pressed{border:1px solid blue; background:rgba(82,89,210,160);}"));
    connect(m_closeButton, &QToolButton::clicked, this, &CParalleTabBar::closedClicked);

    const QString appDir = QCoreApplication::applicationDirPath();
    m_leftArrow = new QToolButton(this);
    m_leftArrow->setFixedWidth(15);
    m_leftArrow->setIcon(QIcon(appDir + QStringLiteral("/skin/default/image/arrowLeft.png")));
    m_leftArrow->setStyleSheet(QStringLiteral("border-radius:0px;"));
    m_leftArrow->hide();
    connect(m_leftArrow, &QToolButton::clicked, this, &CParalleTabBar::onPreOne);

    m_rightArrow = new QToolButton(this);
    m_rightArrow->setFixedWidth(15);
    m_rightArrow->setIcon(QIcon(appDir + QStringLiteral("/skin/default/image/arrowRight.png")));
    m_rightArrow->setStyleSheet(QStringLiteral("border-radius:0px;"));
    m_rightArrow->hide();
    connect(m_rightArrow, &QToolButton::clicked, this, &CParalleTabBar::onNxtOne);
}

CParalleTabBar::~CParalleTabBar() = default;

CParalleButton* CParalleTabBar::tab(int index) const
{
    return index >= 0 && index < m_tabs.size() ? m_tabs.at(index) : nullptr;
}

void CParalleTabBar::addTab(const QString& text)
{
    const int number = int(m_tabs.size());
    auto* button = new CParalleButton(this);
    button->setCheckable(true);
    button->setText(text);
    m_group->addButton(button, number);
    // setText fitted the width to the button's own height; this refits it to the bar's. It must
    // come before the sums below, which read the final width.
    button->resize(button->width(), height());
    button->move(m_visibleWidth, 0);
    button->show();
    button->setIndex(number);
    m_tabs.append(button);

    m_totalWidth += overlapWidth(button);
    m_visibleWidth += overlapWidth(button);

    // A new child is stacked above its siblings, so the close button has to be raised over it
    // again.
    m_closeButton->raise();
    if (m_totalWidth > m_availableWidth) {
        m_leftArrow->raise();
        m_rightArrow->raise();
        showArrows(true);
    }
    connect(button, &CParalleButton::RClicked, this, &CParalleTabBar::RClicked);
}

void CParalleTabBar::removeTab(int index)
{
    CParalleButton* button = tab(index);
    if (!button)
        return;
    m_tabs.removeAt(index);
    m_group->removeButton(button);
    delete button;

    // Keep the first visible tab on the same tab, and within the list.
    if (index < m_firstVisible)
        --m_firstVisible;
    // With five tabs and m_firstVisible 4, removing tab 4 leaves four, so it becomes 3; an empty
    // list gives 0.
    if (m_firstVisible > m_tabs.size() - 1)
        m_firstVisible = qMax(0, int(m_tabs.size()) - 1);
    recountWidths();

    // Scroll back while there is room; when everything fits, show it all.
    while (m_visibleWidth <= m_availableWidth) {
        // With 300 available, five tabs of step 88 do not fit as a whole; from m_firstVisible 4
        // the visible sum grows 88, 176, 264, 352 and the loop ends at 1.
        if (m_totalWidth <= m_availableWidth) {
            while (m_firstVisible > 0)
                onPreOne();
            showArrows(false);
            break;
        }
        if (m_firstVisible == 0)
            break;
        onPreOne();
    }
    layoutTabs();
}

bool CParalleTabBar::setCurrentIndex(int index)
{
    CParalleButton* button = tab(index);
    if (!button)
        return false;
    // The group is exclusive, so this unchecks the former tab; setChecked does not emit clicked.
    // Tab 0 gets no close button.
    button->setChecked(true);
    m_closeButton->setVisible(index != 0);
    return true;
}

void CParalleTabBar::onPreOne()
{
    if (m_firstVisible <= 0)
        return;
    --m_firstVisible;
    CParalleButton* button = m_tabs.at(m_firstVisible);
    m_visibleWidth += overlapWidth(button);
    button->show();
    layoutTabs();
}

void CParalleTabBar::onNxtOne()
{
    // Stops once the rest fits: with 300 available, 352 drops to 264 and the next click does
    // nothing.
    if (m_visibleWidth <= m_availableWidth || m_firstVisible >= m_tabs.size())
        return;
    CParalleButton* button = m_tabs.at(m_firstVisible);
    m_visibleWidth -= overlapWidth(button);
    button->hide();
    ++m_firstVisible;
    layoutTabs();
}

void CParalleTabBar::layoutTabs()
{
    int x = 0;
    for (int i = m_firstVisible; i < m_tabs.size(); ++i) {
        CParalleButton* button = m_tabs.at(i);
        button->move(x, 0);
        // A changed height refits the width, so x must be advanced afterwards.
        button->resize(button->width(), height());
        x += overlapWidth(button);
    }
    // A new bar height refits the tabs' widths: keep the sums true.
    int total = 0;
    for (const CParalleButton* button : qAsConst(m_tabs))
        total += overlapWidth(button);
    m_totalWidth = total;
    m_visibleWidth = x;
}

void CParalleTabBar::recountWidths()
{
    m_totalWidth = 0;
    m_visibleWidth = 0;
    for (int i = 0; i < m_tabs.size(); ++i) {
        CParalleButton* button = m_tabs.at(i);
        m_totalWidth += overlapWidth(button);
        // Visibility is set again from the position, because removeTab can change m_firstVisible
        // without a scroll step.
        if (i >= m_firstVisible) {
            m_visibleWidth += overlapWidth(button);
            button->show();
        } else {
            button->hide();
        }
    }
}

void CParalleTabBar::showArrows(bool show)
{
    m_leftArrow->setVisible(show);
    m_rightArrow->setVisible(show);
}

void CParalleTabBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // At a width of 500 the tab steps get 430 and the last slant may end at 442, left of the
    // arrows at 452 and 466 and the close button at 477.
    m_availableWidth = width() - 70;
    layoutTabs();
    const int closeX = width() - m_closeButton->width() - 6;
    m_closeButton->move(closeX, (height() - m_closeButton->height()) / 2);
    m_leftArrow->setFixedHeight(height());
    m_rightArrow->setFixedHeight(height());
    m_rightArrow->move(closeX - 11, 0);
    m_leftArrow->move(closeX - 25, 0);
    // Compared after layoutTabs, since a new height changes m_totalWidth.
    if (m_totalWidth <= m_availableWidth) {
        showArrows(false);
    } else {
        showArrows(true);
        m_leftArrow->raise();
        m_rightArrow->raise();
    }
}

void CParalleTabBar::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
}
