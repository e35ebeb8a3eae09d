// The frame in the middle of the main window holding the pane grid: binds
// pane n to library channel n and acts on the panes' record, capture and
// sound buttons, the colour panel, stills and full screen.
#pragma once

#include "Btn_Type_EX.h"

#include <QFrame>
#include <QHash>
#include <QSet>
#include <QString>

class CVideoWnd;

class CDisplayBox : public QFrame {
    Q_OBJECT
public:
    explicit CDisplayBox(QWidget* parent = nullptr);

    int paneCount() const;
    // Resets the active pane's record button, then sets every pane's from
    // the library's recording state.
    void stopActiveRecord();
    void syncRecordButtons();
    CVideoWnd* videoWnd() const { return m_videoWnd; }

    // Whether a capture is opened with the desktop's picture viewer; tests
    // turn it off.
    static void setOpenCaptures(bool on);

signals:
    void fullScreen(bool);
    void activeWndNo(int);

public slots:
    void onScreenCount(int);
    void onFullScreen(bool);
    void onWndBtnClicked(void*, Btn_Type_EX);
    void onColorChanged(int, int, int, int);
    void onActiveWnd(void*);
    void StartPictureFromData(int, char*, int);
    void StopPicture(int);
    // Blanks what the library last drew into the pane's window.
    void ClearDrawn(int);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFullScreen(bool full);
    // folder/yyyyMMddhhmmss.ext, or with _1, _2, ... when that name was
    // handed out already or exists.
    QString uniquePath(const QString& folder, const QString& ext);
    // Ends the channel's clip and tells the operator where it went, or that
    // nothing was saved.
    void stopRecord(int channel);


    CVideoWnd* m_videoWnd = nullptr;
    QString m_stamp;
    QSet<QString> m_issued;
    QHash<int, QString> m_clipPaths; // channel -> file of its open clip
};
