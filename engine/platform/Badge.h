#pragma once
#include <QPixmap>

// A round green badge with a white letter: the engine's logo and the program's tray icon.
QPixmap LetterBadge(int size, QChar letter);
