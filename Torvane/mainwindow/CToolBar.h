// The control row under the time line: time-line view and play mode, play
// commands, pane layouts and full screen, zoom, the record-type legend,
// sound and volume, and the program's CPU and memory use. It only emits
// signals; the main window acts and calls the slots back.
#pragma once

#include <QFrame>
#include <QString>

class CCommandButton;
class MySlider;
class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;
class SystemInfo;

// Play commands, by button.
enum DisplayCommand {
    PlayRewind = 0,
    Play = 1,
    Pause = 2,
    Stop = 3,
    Slow = 4,
    Fast = 5,
    Next = 6,
    Prev = 7,
};

class CToolBar : public QFrame {
    Q_OBJECT
public:
    explicit CToolBar(QWidget* parent = nullptr);
    ~CToolBar() override;

    QButtonGroup* splitGroup = nullptr;
    QBoxLayout* rootLayout = nullptr;
    QHBoxLayout* splitLayout = nullptr;
    QHBoxLayout* commandLayout = nullptr;
    QGridLayout* legendLayout = nullptr;
    CCommandButton* fullScreenButton = nullptr;
    QSlider* zoomSlider = nullptr;
    MySlider* volumeSlider = nullptr;
    QLabel* volumeLabel = nullptr;
    QToolButton* soundButton = nullptr;
    QString skinImageDir;
    QLabel* cpuLabel = nullptr;
    QLabel* memoryLabel = nullptr;
    SystemInfo* systemInfo = nullptr;
    QFrame* legendFrame = nullptr;
    QComboBox* showTypeBox = nullptr;
    QComboBox* playModeBox = nullptr;

signals:
    void changeScreenCount(int n);
    void fullScreen(bool on);
    void timeZoom(int level);
    void commanded(int nType, int nParm);
    void typechange(int index);
    void toggleSound();
    void changeVolume(int value);
    void changePlayMode(int index);
    void toggleRecord();
    void capture();
    void colorSet();

public slots:
    void setFullScreenButton(bool on);
    void onTimeZoom(int level);
    void onCommanded();
    void onBtnZoom();
    void onBtnNarrow();
    void onVolumeChanged(int value);
    void onToggledSound(bool on);
    void onToggledRecord(bool on);
    void onUpdateSystemInfo(double cpuPercent, qulonglong privateBytes);
};
