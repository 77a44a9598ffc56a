// The windows are laid out in dialog units, as their templates give them: one
// unit is 1.5 pixels across and 1.625 pixels down (the shell dialog font at
// 96 dots per inch), so a 430 x 265 page is 645 x 431 pixels.
#pragma once

#include <QRect>
#include <QSize>
#include <cmath>

namespace tarven {

inline int DialogX(int units) {
    return int(std::lround(units * 1.5));
}
inline int DialogY(int units) {
    return int(std::lround(units * 1.625));
}

inline QRect DialogRect(int x, int y, int width, int height) {
    const int left = DialogX(x), top = DialogY(y);
    return QRect(left, top, DialogX(x + width) - left, DialogY(y + height) - top);
}

inline QSize DialogSize(int width, int height) {
    return QSize(DialogX(width), DialogY(height));
}

}  // namespace tarven
