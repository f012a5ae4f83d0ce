/*
 * Paints a letter badge in proportions of its size, on a transparent pixmap so that the corners
 * outside the disc stay clear.
 */
#include "Badge.h"

#include <QPainter>

QPixmap LetterBadge(int size, QChar letter) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x25, 0xd3, 0x66));
    p.setPen(Qt::NoPen);
    // At size 64 the margin is 4 and the disc 56 wide; below 16 the margin stays at 1.
    const int margin = qMax(1, size / 16);
    p.drawEllipse(margin, margin, size - 2 * margin, size - 2 * margin);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(size * 9 / 16);
    p.setFont(f);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(letter));
    return pm;
}
