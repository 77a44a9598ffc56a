/*
 * Builds the dark look in three layers applied to the whole application: the Fusion style, a
 * palette filled from the charcoal, light-text and amber constants, and a style sheet. The sheet
 * repeats those colours as literal hex values and adds gradients, borders, rounded corners and
 * indicator shapes on top of what the palette gives.
 */
#include "BlackScheme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace tarven {
namespace {

// Charcoal surfaces, light text and the amber of the artwork for emphasis.
constexpr QRgb kWindow = 0x26282c;
// Each value is 0xRRGGBB with no alpha byte; QColor built from a QRgb ignores alpha and is always
// opaque.
constexpr QRgb kBase = 0x1b1c1f;
constexpr QRgb kAlternateBase = 0x222428;
constexpr QRgb kText = 0xe6e6e6;
constexpr QRgb kDisabledText = 0x7a7d84;
constexpr QRgb kButton = 0x34373d;
constexpr QRgb kHighlight = 0xe8962e;
constexpr QRgb kHighlightedText = 0x15161a;

const char* const kStyleSheet = R"(
QDialog { background-color: #26282c; }
QToolTip { color: #e6e6e6; background-color: #1b1c1f; border: 1px solid #e8962e; padding: 3px; }

QToolButton[pushButton="true"] {
    color: #e6e6e6;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #454950, stop:0.5 #363940, stop:1 #2c2e33);
    border: 1px solid #5a5e66;
    border-radius: 4px;
    padding: 1px 6px 1px 3px;
}
QToolButton[pushButton="true"]:hover {
    border-color: #e8962e;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #50545c, stop:0.5 #40434a, stop:1 #33363b);
}
QToolButton[pushButton="true"]:pressed { background-color: #25272b; }
QToolButton[pushButton="true"]:focus { border-color: #c98a3c; }
QToolButton[pushButton="true"]:disabled { color: #7a7d84; border-color: #404349; background-color: #2c2e33; }

QLineEdit {
    color: #e6e6e6; background-color: #1b1c1f;
    border: 1px solid #4d5158; border-radius: 3px; padding: 1px 4px;
    selection-background-color: #e8962e; selection-color: #15161a;
}
QLineEdit:focus { border-color: #e8962e; }
QLineEdit:disabled { color: #6c6f76; background-color: #232529; border-color: #3a3d42; }

QGroupBox {
    color: #e6e6e6; border: 1px solid #4a4e55; border-radius: 5px;
    margin-top: 7px; padding-top: 4px;
}
QGroupBox::title { subcontrol-origin: margin; left: 9px; padding: 0 4px; color: #f0b25e; }

QCheckBox { color: #e6e6e6; spacing: 6px; }
QCheckBox::indicator {
    width: 12px; height: 12px; border: 1px solid #8a9099; border-radius: 2px; background-color: #1b1c1f;
}
QCheckBox::indicator:hover, QCheckBox::indicator:focus { border-color: #e8962e; }
QCheckBox::indicator:checked {
    background-color: #e8962e; border-color: #f5b357; image: url(:/artwork/check_mark.svg);
}
QRadioButton { color: #e6e6e6; spacing: 6px; }
QRadioButton::indicator {
    width: 10px; height: 10px; border: 2px solid #a0a6ae; border-radius: 7px; background-color: #1b1c1f;
}
QRadioButton::indicator:hover, QRadioButton::indicator:focus { border-color: #e8962e; }
QRadioButton::indicator:checked {
    border-color: #f5b357;
    background-color: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
                                      stop:0 #f5b357, stop:0.55 #e8962e, stop:0.62 #1b1c1f, stop:1 #1b1c1f);
}
QRadioButton:disabled { color: #7a7d84; }
QRadioButton::indicator:disabled { border-color: #5a5e66; }
QRadioButton::indicator:checked:disabled {
    background-color: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
                                      stop:0 #8a7350, stop:0.55 #8a7350, stop:0.62 #1b1c1f, stop:1 #1b1c1f);
}
QLabel { color: #e6e6e6; }
QLabel[role="status"] { color: #f0b25e; }
QLabel[role="figure"] { color: #f0b25e; font-weight: bold; }

QTableView {
    color: #e6e6e6; background-color: #1b1c1f; alternate-background-color: #222428;
    gridline-color: #3a3d43; border: 1px solid #4a4e55;
    selection-background-color: #e8962e; selection-color: #15161a;
}
QHeaderView::section {
    color: #e6e6e6; background-color: #34373d; padding: 3px 5px;
    border: none; border-right: 1px solid #4a4e55; border-bottom: 1px solid #4a4e55;
}
QTableCornerButton::section { background-color: #34373d; border: none; }

QProgressBar { background-color: #1b1c1f; border: 1px solid #4a4e55; border-radius: 3px; }
QProgressBar::chunk {
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f5b357, stop:1 #d9801f);
    border-radius: 2px;
}

QMenu { color: #e6e6e6; background-color: #2b2d32; border: 1px solid #5a5e66; padding: 3px; }
QMenu::item { padding: 4px 22px 4px 14px; }
QMenu::item:selected { background-color: #e8962e; color: #15161a; }

QMessageBox QLabel { color: #e6e6e6; }
QMessageBox QPushButton {
    color: #e6e6e6; min-width: 64px; padding: 4px 10px;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #454950, stop:1 #2c2e33);
    border: 1px solid #5a5e66; border-radius: 4px;
}
QMessageBox QPushButton:hover, QMessageBox QPushButton:focus { border-color: #e8962e; }

QScrollBar:vertical, QScrollBar:horizontal { background: #1f2023; border: none; }
QScrollBar:vertical { width: 12px; }
QScrollBar:horizontal { height: 12px; }
QScrollBar::handle { background: #4a4e55; border-radius: 4px; min-height: 24px; min-width: 24px; margin: 2px; }
QScrollBar::handle:hover { background: #e8962e; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)";

}  // namespace

void ApplyBlackScheme(QApplication& app) {
    // The style is set before the palette because QApplication::setStyle resets the application
    // palette; in the other order, the palette below would be lost.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette palette;
    // A setColor call with no group sets the role for the active, inactive and disabled groups
    // alike; the loop below then overrides only the disabled group.
    palette.setColor(QPalette::Window, QColor(kWindow));
    palette.setColor(QPalette::WindowText, QColor(kText));
    palette.setColor(QPalette::Base, QColor(kBase));
    palette.setColor(QPalette::AlternateBase, QColor(kAlternateBase));
    palette.setColor(QPalette::ToolTipBase, QColor(kBase));
    palette.setColor(QPalette::ToolTipText, QColor(kText));
    palette.setColor(QPalette::PlaceholderText, QColor(kDisabledText));
    palette.setColor(QPalette::Text, QColor(kText));
    palette.setColor(QPalette::Button, QColor(kButton));
    palette.setColor(QPalette::ButtonText, QColor(kText));
    // BrightText and Link also take the amber, so emphasised text and links match the selection
    // highlight.
    palette.setColor(QPalette::BrightText, QColor(kHighlight));
    palette.setColor(QPalette::Link, QColor(kHighlight));
    palette.setColor(QPalette::Highlight, QColor(kHighlight));
    palette.setColor(QPalette::HighlightedText, QColor(kHighlightedText));
    // Only these three text roles dim when disabled; every other role keeps one colour in all
    // groups.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(kDisabledText));
    app.setPalette(palette);

    // The shell dialog font: 8 points, in the desktop's sans-serif face.
    QFont font = app.font();
    // If this face is not installed, Qt's font matching substitutes another, and the fixed dialog
    // geometry may then fit the text more loosely or more tightly.
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(8.0);
    app.setFont(font);

    // Applied last, the sheet wins over the palette wherever one of its rules sets a colour, for
    // example QLineEdit text. Widgets it does not mention, such as combo boxes, spin boxes and
    // tabs, are painted from the palette alone.
    app.setStyleSheet(QString::fromUtf8(kStyleSheet));
}

}  // namespace tarven
