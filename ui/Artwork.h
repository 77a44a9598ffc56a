// The program's pictures, drawn as SVG under res/ and built into the binary.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace tarven {

// The picture named name (res/<name>.svg) rendered at size, sharp on
// high-density screens. A null pixmap when there is no such picture.
QPixmap ArtworkPixmap(const QString& name, QSize size);

// The application icon at the sizes window managers ask for.
QIcon ApplicationIcon();

}  // namespace tarven
