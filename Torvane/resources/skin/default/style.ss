/* Torvane default skin: light windows, dark bars, blue accent.
   "@skinpath" stands for this folder; image urls are quoted so that a
   program folder with blanks in its name still works. */

QWidget {
    font-size: 12px;
}

QToolTip {
    color: rgb(240, 240, 240);
    background-color: rgb(50, 50, 50);
    border: 1px solid rgb(90, 90, 90);
}

/* Message box panel: the panel paints itself white and rounded. */
QFrame#CMessageBox QLabel {
    color: rgb(32, 32, 32);
    background: transparent;
}
QFrame#CMessageBox QPushButton {
    min-width: 72px;
    min-height: 24px;
    padding: 0px 12px;
    color: rgb(255, 255, 255);
    background-color: rgb(35, 110, 200);
    border: 1px solid rgb(30, 95, 175);
    border-radius: 3px;
}
QFrame#CMessageBox QPushButton:hover {
    background-color: rgb(40, 118, 210);
}
QFrame#CMessageBox QPushButton:pressed {
    background-color: rgb(30, 95, 175);
}

/* Title bars: dark, with light button glyphs. */
CTitleBar, QFrame#DlgTitleBar {
    background-color: rgb(50, 50, 50);
    border: none;
}
QFrame#MAINTOP {
    background-color: rgb(45, 45, 45);
    border: none;
}
QToolButton#SysMenu, QToolButton#SysMin, QToolButton#SysMax, QToolButton#SysClose {
    border: none;
    background: transparent;
}
QToolButton#SysMenu::menu-indicator {
    image: none;
}
QToolButton#SysMenu:hover, QToolButton#SysMin:hover, QToolButton#SysMax:hover {
    background-color: rgb(85, 85, 85);
}
QToolButton#SysClose:hover {
    background-color: rgb(210, 60, 60);
}

/* Push buttons. */
QPushButton {
    min-height: 22px;
    padding: 0px 12px;
    color: rgb(32, 32, 32);
    background-color: rgb(250, 250, 250);
    border: 1px solid rgb(170, 170, 170);
    border-radius: 3px;
}
QPushButton:hover {
    border-color: rgb(60, 140, 231);
}
QPushButton:pressed, QPushButton:checked {
    color: rgb(255, 255, 255);
    background-color: rgb(35, 110, 200);
    border-color: rgb(45, 115, 195);
}
QPushButton:disabled {
    color: rgb(105, 105, 105);
    background-color: rgb(235, 235, 235);
    border-color: rgb(205, 205, 205);
}

/* Tool-bar command buttons. */
CCommandButton {
    color: rgb(255, 255, 255);
    border: 1px solid transparent;
    border-radius: 3px;
    background: transparent;
}
CCommandButton:hover {
    background-color: rgb(75, 75, 75);
    border-color: rgb(100, 100, 100);
}
CCommandButton:pressed, CCommandButton:checked {
    background-color: rgb(35, 110, 200);
    border-color: rgb(45, 115, 195);
}

CCheckButton {
    color: rgb(32, 32, 32);
}

CHandle {
    border: none;
    background: transparent;
}

/* Sliders. */
QSlider::groove:horizontal {
    height: 4px;
    background: rgb(190, 190, 190);
    border-radius: 2px;
}
QSlider::sub-page:horizontal {
    background: rgb(60, 140, 231);
    border-radius: 2px;
}
QSlider::sub-page:horizontal:disabled {
    background: rgb(170, 170, 170);
}
QSlider::handle:horizontal {
    image: url("@skinpath/icon/slider_handle.png");
    width: 14px;
    height: 14px;
    margin: -5px 0px;
}
QSlider::groove:vertical {
    width: 4px;
    background: rgb(190, 190, 190);
    border-radius: 2px;
}
QSlider::add-page:vertical {
    background: rgb(60, 140, 231);
    border-radius: 2px;
}
QSlider::handle:vertical {
    image: url("@skinpath/icon/slider_handle.png");
    width: 14px;
    height: 14px;
    margin: 0px -5px;
}

/* Check boxes. */
QCheckBox {
    spacing: 6px;
}
QCheckBox::indicator {
    width: 16px;
    height: 16px;
}
QCheckBox::indicator:unchecked {
    image: url("@skinpath/icon/checkbox_off.png");
}
QCheckBox::indicator:checked {
    image: url("@skinpath/icon/checkbox_on.png");
}
QCheckBox::indicator:disabled {
    image: url("@skinpath/icon/checkbox_disabled.png");
}

/* Inputs. */
QLineEdit, QComboBox, QSpinBox, QDateEdit, QTimeEdit {
    color: rgb(32, 32, 32);
    background-color: rgb(255, 255, 255);
    border: 1px solid rgb(170, 170, 170);
    border-radius: 2px;
    min-height: 20px;
    selection-background-color: rgb(60, 140, 231);
}
QLineEdit:focus, QComboBox:focus, QSpinBox:focus {
    border-color: rgb(60, 140, 231);
}
/* Room for the text beside the arrow: without it the arrow covers the
   text's last letter. */
QComboBox {
    padding: 0px 2px 0px 4px;
}
QComboBox::drop-down {
    border: none;
    width: 16px;
}
QComboBox::down-arrow {
    image: url("@skinpath/image/arrowDown.png");
}

QTreeView, QListView, QTableView {
    border: 1px solid rgb(200, 200, 200);
    selection-background-color: rgb(60, 140, 231);
}

QScrollBar:vertical {
    width: 10px;
    background: rgb(235, 235, 235);
}
QScrollBar:horizontal {
    height: 10px;
    background: rgb(235, 235, 235);
}
QScrollBar::handle {
    background: rgb(180, 180, 180);
    border-radius: 4px;
    min-height: 20px;
    min-width: 20px;
}
QScrollBar::handle:hover {
    background: rgb(150, 150, 150);
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0px;
    height: 0px;
}

/* Scroll arrows of the page tabs (the close button styles itself). */
CParalleTabBar > QToolButton {
    background-color: rgb(232, 232, 232);
    border: 1px solid rgb(190, 190, 190);
}
CParalleTabBar > QToolButton:hover {
    background-color: rgb(215, 228, 245);
}

/* Page tabs (after the arrows, which share their parent). */
CParalleButton, CParalleTabBar > CParalleButton {
    color: rgb(225, 225, 225);
    background-color: rgb(58, 58, 58);
    border: none;
}
CParalleButton:hover, CParalleTabBar > CParalleButton:hover {
    background-color: rgb(80, 80, 80);
}
CParalleButton:checked, CParalleTabBar > CParalleButton:checked {
    color: rgb(255, 255, 255);
    background-color: rgb(35, 110, 200);
}

/* Play tool bar: dark, so that its white captions, legend names and the
   volume read at 13:1; a smaller face so that the row fits 1280 pixels. */
QFrame#DisplayToolBar {
    background-color: rgb(45, 45, 45);
}
QFrame#DisplayToolBar QLabel, QFrame#DisplayToolBar QComboBox {
    font-size: 11px;
}
QFrame#DisplayToolBar QComboBox {
    padding: 0px 2px;
    border: 1px solid rgb(110, 110, 110);
}
QFrame#DisplayToolBar QComboBox QAbstractItemView {
    color: rgb(32, 32, 32);
    background-color: rgb(255, 255, 255);
}

/* Disk page tools: white on the page's dark rows. */
QToolButton#DiskToolBtnExport, QToolButton#DiskToolBtnFormat, QToolButton#DiskToolBtnDelete {
    color: rgb(255, 255, 255);
    background-color: rgb(56, 56, 56);
    border: none;
    padding: 0px;
    font-size: 11px;
}
QToolButton#DiskToolBtnExport:disabled, QToolButton#DiskToolBtnFormat:disabled,
QToolButton#DiskToolBtnDelete:disabled {
    color: rgb(170, 170, 170);
}

/* The map's GPS line: its white text on the car panel's dark grey. */
QLabel#GPSLabel {
    background-color: rgb(56, 56, 56);
    padding-left: 4px;
}

/* The browsing pages' trees: their items' amber text on dark grey. */
CDiskManagePage QTreeWidget, CDirectoryManagePage QTreeWidget {
    background-color: rgb(56, 56, 56);
    color: rgb(255, 180, 1);
    selection-background-color: rgb(30, 90, 170);
    selection-color: rgb(255, 255, 255);
}
