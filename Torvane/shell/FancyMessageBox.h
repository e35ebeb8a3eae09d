#pragma once

#include <QLabel>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// A label that fades in, stays and fades out over 3 seconds. showText may be
// called from any thread: the label changes only on its own thread.
class FancyMessageBox : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    // Creates the instance on first use; call it first on the GUI thread.
    static FancyMessageBox* instance();
    static void release();
    static void showText(const QString& text);

    qreal opacity() const;
    void setOpacity(qreal value);
    QPropertyAnimation* animation() const { return m_animation; }

signals:
    void signal_message(QString text);

public slots:
    void slot_message(QString text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit FancyMessageBox(QWidget* parent = nullptr);
    ~FancyMessageBox() override;
    void startFade();

    QGraphicsOpacityEffect* m_effect = nullptr;
    QPropertyAnimation* m_animation = nullptr;
};
