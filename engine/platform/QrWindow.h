#pragma once
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class Spinner;

// The engine's own QR window: an animation with "Carregando QR Code..." until a code
// arrives, then the code and "Aponte seu celular agora!". Its capture timer asks the browser
// form for the page's code (300 ms after it is asked to show, then every 2000 ms).
class TFrmQRCode : public QWidget {
    Q_OBJECT
  public:
    struct Texts {
        QString Caption, Loading, PointPhone, CancelQuestion;
    };
    // confirm answers the close question (yes: true).
    TFrmQRCode(Texts texts, std::function<bool(const QString&)> confirm, QWidget* parent = nullptr);
    ~TFrmQRCode() override;

    // Shows itself (desktop) or only starts capturing (no window).
    void ShowForType(bool withWindow);
    void ShowAnimation();
    void ShowPicture(const QImage& picture);
    bool ShowingPicture() const { return FShowingPicture; }
    QImage Picture() const { return FPicture; }
    QString StatusText() const;
    QTimer& CaptureTimer() { return FCaptureTimer; }
    void SetCanClose(bool v) { FCanClose = v; }
    void StopCapture() { FCaptureTimer.stop(); }

    std::function<void()> OnCaptureTick;
    std::function<void()> OnClosed;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void Tick();
    Texts FTexts;
    std::function<bool(const QString&)> FConfirm;
    QTimer FCaptureTimer;
    QLabel* FStatus;
    QLabel* FImage;
    Spinner* FSpinner;
    QImage FPicture;
    bool FShowingPicture = false;
    bool FCanClose = false;
    bool FWithWindow = true;
};
