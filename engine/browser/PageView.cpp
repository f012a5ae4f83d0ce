/*
 * Shows the latest frame of a page host scaled to the widget, and turns Qt mouse, wheel and key
 * events into calls on that host. Frames arrive by signal and are kept in FFrame, which both
 * painting and PagePoint read, so a click is mapped against the picture last received. Input is
 * dropped while no host is set.
 */
#include "browser/PageView.h"
#include "browser/PageHost.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {
// The keys that carry no text, as the browser's input names them.
struct NamedKey {
    int qt;
    const char* name;
    int code;
};
constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Return, "Enter", 13},    {Qt::Key_Enter, "Enter", 13},
    {Qt::Key_Backspace, "Backspace", 8}, {Qt::Key_Tab, "Tab", 9},
    {Qt::Key_Escape, "Escape", 27},   {Qt::Key_Delete, "Delete", 46},
    {Qt::Key_Left, "ArrowLeft", 37},  {Qt::Key_Up, "ArrowUp", 38},
    {Qt::Key_Right, "ArrowRight", 39}, {Qt::Key_Down, "ArrowDown", 40},
    {Qt::Key_Home, "Home", 36},       {Qt::Key_End, "End", 35},
    {Qt::Key_PageUp, "PageUp", 33},   {Qt::Key_PageDown, "PageDown", 34},
};

QString ButtonName(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return QStringLiteral("left");
    case Qt::RightButton: return QStringLiteral("right");
    case Qt::MiddleButton: return QStringLiteral("middle");
    default: return QStringLiteral("none");
    }
}
} // namespace

TPageView::TPageView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Qt then delivers moves only while a button is held, so plain hovering is not passed on.
    setMouseTracking(false);
    setMinimumSize(320, 240);
}

void TPageView::SetHost(TPageHost* host) {
    // Otherwise a late frame from the previous host could still replace the new one's picture.
    if (FHost) FHost->disconnect(this);
    FHost = host;
    FFrame = QImage();
    if (!host) return update();
    connect(host, &TPageHost::Frame, this, [this](const QImage& f) {
        FFrame = f;
        update();
    });
    // A view shown before its host runs gets no watching from showEvent, so the start signal turns
    // it on. A host already running is handled just below.
    connect(host, &TPageHost::Started, this, [this] {
        if (FHost && isVisible()) FHost->SetWatching(true);
    });
    if (isVisible() && host->Running()) host->SetWatching(true);
    update();
}

void TPageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The picture sits at the top left, which PagePoint relies on: it subtracts no margin. A
    // 1000x500 frame in a 500x500 view covers 500x250, with white below.
    if (!FFrame.isNull())
        p.drawImage(QRect(QPoint(0, 0), FFrame.size().scaled(size(), Qt::KeepAspectRatio)), FFrame);
}

// Frames only while someone can see them: a hidden page costs nothing to watch.
void TPageView::showEvent(QShowEvent*) {
    if (FHost && FHost->Running()) FHost->SetWatching(true);
}
void TPageView::hideEvent(QHideEvent*) {
    if (FHost) FHost->SetWatching(false);
}

QPointF TPageView::PagePoint(QPointF at) const {
    if (FFrame.isNull() || !FHost) return at;
    const QSize shown = FFrame.size().scaled(size(), Qt::KeepAspectRatio);
    // Frame pixels are device pixels of the page; the page's input is in CSS pixels.
    const double toFrame = double(FFrame.width()) / qMax(1, shown.width());
    // With a 1200 pixel frame shown 600 wide, toFrame is 2; at zoom 0.5, x = 100 becomes 100 * 2 /
    // 0.5 = 400. One factor serves both axes because the aspect ratio is kept.
    return at * toFrame / FHost->Zoom();
}

void TPageView::SendMouse(QMouseEvent* e, const QString& type) {
    if (!FHost) return;
    FHost->Mouse(type, PagePoint(e->position()), ButtonName(e->button()),
                 type == QLatin1String("mouseMoved") ? 0 : 1);
}

void TPageView::mousePressEvent(QMouseEvent* e) {
    setFocus();
    SendMouse(e, QStringLiteral("mousePressed"));
}
void TPageView::mouseReleaseEvent(QMouseEvent* e) {
    SendMouse(e, QStringLiteral("mouseReleased"));
}
void TPageView::mouseMoveEvent(QMouseEvent* e) {
    SendMouse(e, QStringLiteral("mouseMoved"));
}
void TPageView::wheelEvent(QWheelEvent* e) {
    // Qt counts wheel turns away from the user as positive, hence the sign change. A usual notch
    // towards the user, -120, becomes 100.
    if (FHost) FHost->Wheel(PagePoint(e->position()), QPointF(-e->angleDelta()) / 1.2);
}

void TPageView::SendKey(QKeyEvent* e, bool down) {
    if (!FHost) return;
    const QString type = down ? QStringLiteral("keyDown") : QStringLiteral("keyUp");
    // Named keys are matched before the text test, which would drop Enter or Backspace because
    // their text is a control character.
    for (const NamedKey& k : kNamedKeys)
        if (k.qt == e->key())
            return FHost->Key(type, QString::fromLatin1(k.name),
                              down && k.code == 13 ? QStringLiteral("\r") : QString(), k.code);
    const QString text = e->text();
    if (text.isEmpty() || !text.at(0).isPrint()) return;
    FHost->Key(down ? QStringLiteral("keyDown") : QStringLiteral("keyUp"), text,
               down ? text : QString(), 0);
}

void TPageView::keyPressEvent(QKeyEvent* e) {
    SendKey(e, true);
}
void TPageView::keyReleaseEvent(QKeyEvent* e) {
    SendKey(e, false);
}
