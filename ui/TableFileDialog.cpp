#include "TableFileDialog.h"

#include <QApplication>
#include <QFileDialog>

namespace tarven {

QFileDialog* MakeTableFileDialog(QWidget* owner) {
    auto* dialog = new QFileDialog(owner);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDefaultSuffix(QStringLiteral("dbf"));
    // Qt's own dialog: its name filters can ignore letter case; the desktop's may not.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    // The filter shows as ".dbf Files (*.dbf)" and matches every name ending in
    // "dbf": the pattern is the last parenthesised part, the rest is its label.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(QStringLiteral(".dbf Files (*.dbf) (*dbf)"));
    return dialog;
}

QString BrowseForTable(QWidget* owner) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QFileDialog* dialog = MakeTableFileDialog(owner);
    QApplication::restoreOverrideCursor();
    QString path;
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().constFirst();
    delete dialog;
    return path;
}

}  // namespace tarven
