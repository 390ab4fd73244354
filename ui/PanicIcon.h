#pragma once
// The panic button's 16 x 16 image: a black eighth note struck through by a red diagonal line.

#include <QPixmap>

namespace ui {

QPixmap panicImage();

}  // namespace ui
