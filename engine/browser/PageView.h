#pragma once
// What the operator sees of the page: its frames while the view is shown, and their mouse and
// keys passed on to it. The browser itself never opens a window.
#include <QImage>
#include <QPointer>
#include <QWidget>

class TPageHost;

class TPageView : public QWidget {
    Q_OBJECT
  public:
    explicit TPageView(QWidget* parent = nullptr);
    // The page shown (none: a blank view).
    void SetHost(TPageHost* host);
    const QImage& LastFrame() const { return FFrame; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

  private:
    QPointF PagePoint(QPointF widgetPoint) const;
    void SendKey(QKeyEvent* e, bool down);
    void SendMouse(QMouseEvent* e, const QString& type);
    QPointer<TPageHost> FHost;
    QImage FFrame;
};
