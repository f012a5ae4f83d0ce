/*
 * Shows the sign-in code window: a spinner until ShowPicture swaps in the code, and ShowAnimation
 * swaps back. The capture timer only calls OnCaptureTick; fetching the code and handing it to
 * ShowPicture is left to the owner. ShowForType starts that timer with or without a visible
 * window, and how it stops depends on which of the two was chosen.
 */
#include "QrWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// A turning ring of dots while the code loads.
class Spinner : public QWidget {
  public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(96, 96);
        FTimer.setInterval(80);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            // Twelve steps of 80 ms make one turn in just under a second.
            FStep = (FStep + 1) % 12;
            update();
        });
    }
  protected:
    // Turns only while it can be seen: a hidden QR window wakes nobody.
    void showEvent(QShowEvent*) override { FTimer.start(); }
    void hideEvent(QHideEvent*) override { FTimer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor c(0x00, 0xa8, 0x84);
            // Opacity grows with the distance from FStep: at FStep 3, dot 3 gets 40 and dot 2 gets
            // 40 + 11 * 18 = 238, so the bright end moves one dot further each step.
            c.setAlpha(40 + ((i - FStep + 12) % 12) * 18);
            p.setBrush(c);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(0, -34), 5, 5);
            p.rotate(30);
        }
    }

  private:
    QTimer FTimer;
    int FStep = 0;
};

TFrmQRCode::TFrmQRCode(Texts texts, std::function<bool(const QString&)> confirm, QWidget* parent)
    : QWidget(parent, Qt::Window), FTexts(std::move(texts)), FConfirm(std::move(confirm)) {
    setWindowTitle(FTexts.Caption);
    setFixedSize(340, 400);
    auto* layout = new QVBoxLayout(this);
    FStatus = new QLabel(this);
    FStatus->setAlignment(Qt::AlignCenter);
    QFont f = FStatus->font();
    f.setPointSize(12);
    FStatus->setFont(f);
    FImage = new QLabel(this);
    FImage->setAlignment(Qt::AlignCenter);
    FImage->setMinimumSize(290, 290);
    FSpinner = new Spinner(this);
    layout->addWidget(FStatus);
    layout->addWidget(FImage, 1);
    layout->addWidget(FSpinner, 0, Qt::AlignCenter);
    FCaptureTimer.setSingleShot(false);
    connect(&FCaptureTimer, &QTimer::timeout, this, [this] { Tick(); });
    ShowAnimation();
}

TFrmQRCode::~TFrmQRCode() = default;

void TFrmQRCode::Tick() {
    // The first capture comes 300 ms after the window was asked to show, then every 2 s.
    if (FCaptureTimer.interval() != 2000) FCaptureTimer.setInterval(2000);
    if (OnCaptureTick) OnCaptureTick();
}

void TFrmQRCode::ShowForType(bool withWindow) {
    FWithWindow = withWindow;
    // Set on each call, so a repeated show begins with the short wait again, not the 2000 left by
    // Tick.
    FCaptureTimer.setInterval(300);
    FCaptureTimer.start();
    if (withWindow) {
        show();
        raise();
    }
}

void TFrmQRCode::ShowAnimation() {
    FShowingPicture = false;
    FPicture = QImage();
    FStatus->setText(FTexts.Loading);
    FImage->clear();
    FImage->hide();
    FSpinner->show();
}

void TFrmQRCode::ShowPicture(const QImage& picture) {
    FShowingPicture = true;
    FPicture = picture;
    FStatus->setText(FTexts.PointPhone);
    // Fast scaling keeps the edges of the code's squares sharp; smoothing would blur them.
    FImage->setPixmap(
        QPixmap::fromImage(picture).scaled(290, 290, Qt::KeepAspectRatio, Qt::FastTransformation));
    FImage->show();
    FSpinner->hide();
}

QString TFrmQRCode::StatusText() const {
    return FStatus->text();
}

void TFrmQRCode::closeEvent(QCloseEvent* e) {
    if (FCanClose) {
        e->accept();
        return;
    }
    // Leaving the window means giving up this sign-in; it stays until the browser form goes.
    e->ignore();
    // Without a confirm function the window goes without asking.
    if (FConfirm && !FConfirm(FTexts.CancelQuestion)) return;
    // Stopped here as well, because hideEvent leaves the timer alone in windowless mode.
    FCaptureTimer.stop();
    hide();
    if (OnClosed) OnClosed();
}

void TFrmQRCode::hideEvent(QHideEvent* e) {
    // Windowless capturing has to go on although nothing is shown. In windowed mode a hide ends
    // it, and ShowForType must be called to resume.
    if (FWithWindow) FCaptureTimer.stop();
    QWidget::hideEvent(e);
}
