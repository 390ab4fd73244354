#pragma once
// The panic button's 16 x 16 image: a black eighth note struck through by a red diagonal line.

#include <QPixmap>

namespace ui {

QPixmap panicImage();

}  // namespace ui

namespace ui {

// The program's own image (an eighth note on a rounded square), for the about box and as the
// windows' icon where no icon theme gives one.
QPixmap applicationImage(int size);

}  // namespace ui
