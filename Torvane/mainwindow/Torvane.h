// The main window: a frameless dialog that owns the panels, the picture
// buffer and the library's lifetime.
#pragma once

#include <QDialog>

#include <memory>

class Torvane : public QDialog {
    Q_OBJECT
public:
    Torvane(QWidget* parent, Qt::WindowFlags flags);
    // Shuts the library down and saves the output folders.
    ~Torvane() override;

    char* pictureBuffer() const { return m_pictureBuffer.get(); }

    static constexpr int kPictureBufferBytes = 0xA00000;

public slots:
    // Moves the window by a drag of the title bar, unless it is maximised.
    void onHanderMove(int dx, int dy);

private:
    std::unique_ptr<char[]> m_pictureBuffer;
};
