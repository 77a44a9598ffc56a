// The open-file dialog for choosing a table.
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace tarven {

// A dialog that offers existing files whose names end in "dbf" in any letter
// case (old tables are mostly named *.DBF), under the filter ".dbf Files (*.dbf)".
QFileDialog* MakeTableFileDialog(QWidget* owner);

// Runs the dialog; the chosen file's full path, or empty when cancelled.
QString BrowseForTable(QWidget* owner);

}  // namespace tarven
