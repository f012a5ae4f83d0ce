/*
 * Builds a small fixed-size window with an animated ring beside a translated message, and leaves
 * the decision to close to a callback from its creator. The ring is driven by its own timer, so it
 * turns only while the GUI thread keeps processing events. Qt parents own the child widgets.
 */
#pragma once
// The wait window of the engine's shutdown and its activity indicator.
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <functional>

// A spinning ring of dots: the wait window's activity indicator.
class TActivityIndicator : public QWidget {
  public:
    explicit TActivityIndicator(QWidget* parent) : QWidget(parent) {
        setFixedSize(48, 48);
        FTimer.setInterval(80);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            // Twelve steps of 80 ms make a full turn in 960 ms.
            FStep = (FStep + 1) % kDots;
            update();
        });
        FTimer.start();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < kDots; ++i) {
            // The dot at FStep has age 0 and is opaque; the ones behind it fade. With FStep 2, dot
            // 1 has age 1 and alpha 11/12, while dot 3 has age 11 and alpha 1/12. Adding kDots
            // keeps the remainder from going negative.
            const int age = (FStep - i + kDots) % kDots;
            QColor c(40, 90, 160);
            c.setAlphaF(1.0 - age / double(kDots));
            p.setBrush(c);
            p.setPen(Qt::NoPen);
            // Without the save and restore, each rotation would add to the ones before it.
            p.save();
            p.rotate(360.0 * i / kDots);
            // The outer edge lies 18 + 4 = 22 from the centre, inside the widget's half width of
            // 24.
            p.drawEllipse(QPointF(0, -18), 4, 4);
            p.restore();
        }
    }

  private:
    static constexpr int kDots = 12;
    QTimer FTimer;
    int FStep = 0;
};

// "Aguarde.. Finalizando o ZErezav..": closes only once the engine has ended.
class TShutDownWaitForm : public QDialog {
  public:
    // mayClose must hold a callable, since calling an empty std::function throws, and whatever it
    // captures by reference must outlive the dialog.
    TShutDownWaitForm(const TTranslatorInject& tr, std::function<bool()> mayClose)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowMinMaxButtonsHint | Qt::WindowStaysOnTopHint),
          FMayClose(std::move(mayClose)) {
        setObjectName(QStringLiteral("ShutDownWaitForm"));
        setWindowTitle(tr.Text(TMsg::ShutDownCaption));
        setFixedSize(298, 124);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("Panel"));
        panel->setFixedWidth(81);
        auto* panelLayout = new QHBoxLayout(panel);
        panelLayout->setContentsMargins(0, 0, 0, 0);
        panelLayout->addWidget(new TActivityIndicator(panel), 0, Qt::AlignCenter);
        layout->addWidget(panel);
        auto* label = new QLabel(tr.Text(TMsg::ShutDownLabel), this);
        label->setObjectName(QStringLiteral("Label"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QFont f = label->font();
        f.setPointSize(10);
        label->setFont(f);
        label->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(label, 1);
        // Needs the fixed size set above. On a 1920x1080 screen at the origin the centres are
        // (959, 539) and (148, 61), so the window goes to (811, 478).
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->geometry().center() - rect().center());
    }

  protected:
    void closeEvent(QCloseEvent* e) override {
        // Asked afresh at each close event; a refused close is not retried here, so the caller has
        // to close again later.
        if (FMayClose())
            e->accept();
        else
            e->ignore();
    }

  private:
    std::function<bool()> FMayClose;
};
