// The program's dark look: the Fusion style with a charcoal palette and one
// style sheet, applied once at start-up to the whole application.
#pragma once

class QApplication;

namespace tarven {

void ApplyBlackScheme(QApplication& app);

}  // namespace tarven
