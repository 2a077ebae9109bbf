/*
 * Supplies the text of the light and the dark application style sheet, which applyTheme sets on
 * the QApplication and compares with the one in use to see whether anything changed. Rules reach
 * widgets by type, by object name (#NavBtn), by the "class" property (lookButton sets it) and by
 * state properties such as "navOn" and "compact". A switch replaces the whole sheet, so a rule
 * present in only one of them has no effect in the other theme. Several colours are also written
 * out in applyTheme's palette and in surfaceColours, and have to be changed together.
 */
#include "core/ui/AppTheme.h"

// The two application style sheets. Rules are ordered so that, where Qt's
// specificity ties, the later rule wins as intended (the cards' rule before
// the header bar's, the plain button before the coloured button classes).

namespace orvanta::AppTheme {

// Ids outweigh classes, properties and states, and these outweigh types. SubNavButton:hover and
// SubNavButton[navOn="true"] weigh the same, so the later one wins and the current entry keeps its
// ground under the pointer; swapping them would change that. The disabled rule follows the
// coloured buttons and names each class, or their colours would outweigh it. A property changed at
// run time shows only after the widget is polished again. The raw string ends at the first closing
// parenthesis followed directly by a double quote, so no rule may contain that pair, as a quoted
// url could.
QString lightStyleSheet()
{
    return QStringLiteral(R"(
QMainWindow, QDialog { background-color: #ffffff; color: #0f172a; }
QWidget { color: #0f172a; selection-background-color: #2563eb; selection-color: #ffffff; }
QFrame#SidebarFrame { background-color: #ffffff; border: none; border-right: 1px solid #eaecf0; }
QFrame#SidebarBrandCard { background-color: #ffffff; border: 1px solid #e2e8f0; border-radius: 10px; }
QLabel.SidebarSection { color: #64748b; font-size: 11px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.6px; padding-top: 10px; padding-bottom: 2px; padding-left: 8px; }
QLabel#SidebarTitle { color: #0f172a; font-size: 13px; font-weight: 700; }
QLabel#SidebarSubtitle { color: #2563eb; font-size: 11px; font-weight: 600; }
/* The sidebar: the whole look of its buttons and their labels is here, the state a button shows in the "navOn" property of the button and of its labels (the window sets it and polishes only what changed), so that a theme switch polishes each once with the rest and parses no sheet of its own per button. */
QPushButton#NavBtn { background-color: transparent; color: #1e293b; text-align: left; padding: 6px 10px; border-radius: 8px; border: none; }
QPushButton#NavBtn:hover { background-color: #f1f5f9; }
QPushButton#NavBtn[navOn="true"] { background-color: #2563eb; }
QPushButton#NavBtn[navOn="true"]:hover { background-color: #1d4ed8; }
QPushButton#NavBtn[compact="true"] { padding: 3px 4px; }
QLabel#navIcon { color: #64748b; background: transparent; border: none; font-size: 13px; }
QLabel#navText { color: #1e293b; font-weight: 500; font-size: 12px; background: transparent; border: none; }
QLabel#NavShortcut { color: #64748b; background: #f1f5f9; border: 1px solid #e2e8f0; border-radius: 4px; padding: 1px 5px; font-weight: 700; font-size: 10px; }
QLabel#navChevron { color: #94a3b8; background: transparent; border: none; }
QLabel#navIcon[navOn="true"], QLabel#navText[navOn="true"], QLabel#navChevron[navOn="true"] { color: #ffffff; }
QLabel#navText[navOn="true"] { font-weight: 700; }
QLabel#NavShortcut[navOn="true"] { color: #ffffff; background: #1d4ed8; border: 1px solid #3b82f6; }
/* Held down, an entry keeps its ground: the rule for every button held down below is as specific as the entry's own. */
QPushButton.SubNavButton, QPushButton.SubNavButton:pressed { background-color: transparent; color: #475569; text-align: left; padding: 5px 8px; border-radius: 6px; border: none; }
QPushButton.SubNavButton:hover { background-color: #f1f5f9; }
QPushButton.SubNavButton[navOn="true"] { background-color: #eff6ff; border-left: 3px solid #2563eb; }
QLabel#navBullet { color: #94a3b8; font-size: 10px; background: transparent; border: none; }
QLabel#navEntryText { color: #475569; font-weight: 500; font-size: 11px; background: transparent; border: none; }
QLabel#navBullet[navOn="true"] { color: #2563eb; font-weight: bold; }
QLabel#navEntryText[navOn="true"] { color: #1d4ed8; font-weight: 700; }
QFrame.ContentCard { background-color: #ffffff; border: 1px solid #e2e8f0; border-radius: 10px; }
QFrame#TopHeaderBar { background-color: #ffffff; border: none; border-bottom: 1px solid #eaecf0; }
QPushButton { background-color: #2563eb; color: #ffffff; border: none; border-radius: 6px; padding: 7px 14px; font-weight: 600; }
QPushButton:hover { background-color: #1d4ed8; }
QPushButton:pressed { background-color: #1e40af; }
QPushButton[class="SecondaryButton"], QPushButton.SecondaryButton { background-color: #ffffff; color: #1e293b; border: 1px solid #cbd5e1; }
QPushButton[class="SecondaryButton"]:hover, QPushButton.SecondaryButton:hover { background-color: #f8fafc; border-color: #94a3b8; }
QPushButton[class="SuccessButton"], QPushButton.SuccessButton { background-color: #047857; color: #ffffff; border: 1px solid #065f46; }
QPushButton[class="SuccessButton"]:hover, QPushButton.SuccessButton:hover { background-color: #065f46; }
QPushButton[class="GoldButton"], QPushButton.GoldButton { background-color: #b45309; color: #ffffff; border: 1px solid #92400e; }
QPushButton[class="GoldButton"]:hover, QPushButton.GoldButton:hover { background-color: #92400e; }
QPushButton[class="DangerButton"], QPushButton.DangerButton { background-color: #dc2626; color: #ffffff; border: 1px solid #b91c1c; }
QPushButton[class="DangerButton"]:hover, QPushButton.DangerButton:hover { background-color: #b91c1c; }
QPushButton:disabled, QPushButton[class="SecondaryButton"]:disabled, QPushButton[class="SuccessButton"]:disabled, QPushButton[class="GoldButton"]:disabled, QPushButton[class="DangerButton"]:disabled { background-color: #e2e8f0; color: #64748b; border: 1px solid #cbd5e1; }
QLineEdit, QTextEdit, QPlainTextEdit { background-color: #ffffff; color: #0f172a; border: 1px solid #cbd5e1; border-radius: 8px; padding: 8px 12px; font-size: 13px; min-height: 22px; }
QLineEdit:hover, QTextEdit:hover, QPlainTextEdit:hover { border: 1px solid #94a3b8; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1.5px solid #2563eb; background-color: #ffffff; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { background-color: #f1f5f9; color: #94a3b8; border: 1px solid #e2e8f0; }
QComboBox { background-color: #ffffff; color: #0f172a; border: 1px solid #cbd5e1; border-radius: 8px; padding: 7px 34px 7px 12px; font-size: 13px; min-height: 22px; }
QComboBox:hover { border: 1px solid #94a3b8; }
QComboBox:focus, QComboBox:on { border: 1.5px solid #2563eb; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 32px; background: transparent; border: none; border-left: none; border-top-right-radius: 8px; border-bottom-right-radius: 8px; }
QComboBox::down-arrow { image: url(:/assets/icons/arrows/down-slate.png); width: 10px; height: 6px; margin-right: 10px; }
QComboBox::down-arrow:hover { image: url(:/assets/icons/arrows/down-blue.png); }
/* The field of an editable picker uses the picker's room: a field's own frame and padding inside it hid most of a short value. */
QComboBox QLineEdit, QComboBox QLineEdit:hover, QComboBox QLineEdit:focus, QComboBox QLineEdit:disabled { border: none; padding: 0px; margin: 0px; min-height: 0px; background: transparent; }
QComboBox QAbstractItemView { background-color: #ffffff; color: #0f172a; border: 1px solid #e2e8f0; border-radius: 8px; padding: 6px; outline: none; font-size: 13px; selection-background-color: #eff6ff; selection-color: #1d4ed8; }
QComboBox QAbstractItemView::item { min-height: 28px; padding: 5px 10px; border-radius: 6px; }
QComboBox QAbstractItemView::item:hover { background-color: #f1f5f9; color: #0f172a; }
QComboBox QAbstractItemView::indicator { width: 16px; height: 16px; border: 1.5px solid #64748b; border-radius: 4px; background-color: #ffffff; }
QComboBox QAbstractItemView::indicator:checked { background-color: #2563eb; border-color: #2563eb; image: url(:/assets/icons/checks/tick-white.png); }
QComboBox QAbstractItemView::item:selected { background-color: #eff6ff; color: #1d4ed8; font-weight: 600; }
QSpinBox, QDoubleSpinBox, QDateEdit { background-color: #ffffff; color: #0f172a; border: 1px solid #cbd5e1; border-radius: 8px; padding: 7px 28px 7px 12px; font-size: 13px; min-height: 22px; }
QSpinBox:hover, QDoubleSpinBox:hover, QDateEdit:hover { border: 1px solid #94a3b8; }
QSpinBox:focus, QDoubleSpinBox:focus, QDateEdit:focus { border: 1.5px solid #2563eb; }
QSpinBox::up-button, QDoubleSpinBox::up-button, QDateEdit::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 24px; height: 16px; border: none; border-left: 1px solid #e2e8f0; border-bottom: 1px solid #e2e8f0; border-top-right-radius: 7px; background-color: #f8fafc; margin: 1px; }
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QDateEdit::up-button:hover { background-color: #e2e8f0; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow, QDateEdit::up-arrow { image: url(:/assets/icons/arrows/up-slate.png); width: 8px; height: 5px; }
QSpinBox::down-button, QDoubleSpinBox::down-button, QDateEdit::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 24px; height: 16px; border: none; border-left: 1px solid #e2e8f0; border-bottom-right-radius: 7px; background-color: #f8fafc; margin: 1px; }
QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover, QDateEdit::down-button:hover { background-color: #e2e8f0; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow, QDateEdit::down-arrow { image: url(:/assets/icons/arrows/down-small-slate.png); width: 8px; height: 5px; }
QCheckBox { spacing: 8px; font-size: 13px; color: #334155; }
QCheckBox::indicator { width: 18px; height: 18px; border: 1.5px solid #64748b; border-radius: 4px; background-color: #ffffff; }
QCheckBox::indicator:hover { border-color: #2563eb; }
QCheckBox::indicator:checked { background-color: #2563eb; border-color: #2563eb; image: url(:/assets/icons/checks/tick-white.png); }
QScrollBar:vertical { background: #f1f5f9; width: 8px; margin: 0px; border-radius: 4px; }
QScrollBar::handle:vertical { background: #cbd5e1; min-height: 24px; border-radius: 4px; }
QScrollBar::handle:vertical:hover { background: #94a3b8; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; width: 0px; }
QScrollBar:horizontal { background: #f1f5f9; height: 8px; margin: 0px; border-radius: 4px; }
QScrollBar::handle:horizontal { background: #cbd5e1; min-width: 24px; border-radius: 4px; }
QScrollBar::handle:horizontal:hover { background: #94a3b8; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { height: 0px; width: 0px; }
QTableWidget, QTableView { background-color: #ffffff; alternate-background-color: #f8fafc; border: 1px solid #e2e8f0; border-radius: 8px; gridline-color: #f1f5f9; }
QHeaderView::section { background-color: #f8fafc; color: #475569; font-weight: 700; font-size: 11px; text-transform: uppercase; padding: 7px 8px; border: none; border-bottom: 1px solid #e2e8f0; border-right: 1px solid #f1f5f9; }
QStatusBar { background-color: #ffffff; color: #64748b; border-top: 1px solid #eaecf0; }
QStatusBar QLabel { color: #64748b; font-size: 11px; font-weight: 500; }
QTabWidget::pane { border: 1px solid #cbd5e1; border-radius: 8px; background-color: #ffffff; }
QTabBar::tab { background-color: #f1f5f9; color: #475569; padding: 8px 16px; border-top-left-radius: 6px; border-top-right-radius: 6px; margin-right: 4px; font-weight: 600; }
QTabBar::tab:selected { background-color: #2563eb; color: #ffffff; }
QFrame#BannerCard { background-color: #eff6ff; border: 1px solid #bfdbfe; border-left: 4.5px solid #2563eb; border-radius: 10px; }
QLabel[class="Badge"] { background-color: #eff6ff; color: #1d4ed8; border: 1px solid #bfdbfe; border-radius: 10px; padding: 2px 8px; font-size: 11px; font-weight: 700; }
QToolTip { background-color: #ffffff; color: #0f172a; border: 1px solid #cbd5e1; padding: 4px 6px; }
)");
}

// Not a line-by-line twin of the light sheet: rules for ProfileCard, FilterCard, FormSectionCard
// and QScrollArea stand only here. "QScrollArea > QWidget > QWidget" goes from the scroll area
// through its viewport to the page widget inside, giving both area and page the window's #0b0f19.
// The card colours #111827 and #1f2937 are those surfaceColours returns for dark. The rules for a
// line edit inside a combo box must outweigh the general ones for line edits, which is why they
// repeat the hover, focus and disabled states; without these a frame would come back in that
// state.
QString darkStyleSheet()
{
    return QStringLiteral(R"(
QMainWindow, QDialog { background-color: #0b0f19; color: #f8fafc; }
QWidget { color: #f8fafc; selection-background-color: #0369a1; selection-color: #ffffff; }
QFrame#SidebarFrame { background-color: #070a12; border: none; border-right: 1px solid #1e293b; }
QFrame#SidebarBrandCard { background-color: #0e1422; border: 1px solid #1e293b; border-radius: 10px; }
QFrame#TopHeaderBar { background-color: #0e1422; border: none; border-bottom: 1px solid #1e293b; }
QFrame#ProfileCard { background-color: #0e1422; border: 1px solid #1e293b; border-radius: 10px; }
QLabel.SidebarSection { color: #94a3b8; font-size: 11px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.6px; padding-top: 10px; padding-bottom: 2px; padding-left: 8px; }
QLabel#SidebarTitle { color: #f8fafc; font-size: 13px; font-weight: 700; }
QLabel#SidebarSubtitle { color: #38bdf8; font-size: 11px; font-weight: 600; }
/* The sidebar: as in the light sheet. */
QPushButton#NavBtn { background-color: transparent; color: #94a3b8; font-size: 13px; font-weight: 600; text-align: left; padding: 6px 10px; border-radius: 8px; border: none; }
QPushButton#NavBtn:hover { background-color: #1e293b; color: #ffffff; }
QPushButton#NavBtn[navOn="true"] { background-color: #2563eb; color: #ffffff; }
QPushButton#NavBtn[navOn="true"]:hover { background-color: #1d4ed8; }
QPushButton#NavBtn[compact="true"] { padding: 3px 4px; }
QLabel#navIcon { color: #94a3b8; background: transparent; border: none; font-size: 13px; }
QLabel#navText { color: #cbd5e1; font-weight: 500; font-size: 12px; background: transparent; border: none; }
QLabel#NavShortcut { color: #94a3b8; background: #1e293b; border: 1px solid #334155; border-radius: 4px; padding: 1px 5px; font-weight: 700; font-size: 10px; }
QLabel#navChevron { color: #64748b; background: transparent; border: none; }
QLabel#navIcon[navOn="true"], QLabel#navText[navOn="true"], QLabel#navChevron[navOn="true"] { color: #ffffff; }
QLabel#navText[navOn="true"] { font-weight: 700; }
QLabel#NavShortcut[navOn="true"] { color: #ffffff; background: #1d4ed8; border: 1px solid #3b82f6; }
QPushButton.SubNavButton, QPushButton.SubNavButton:pressed { background-color: transparent; color: #94a3b8; text-align: left; padding: 5px 8px; border-radius: 6px; border: none; }
QPushButton.SubNavButton:hover { background-color: #1e293b; }
QPushButton.SubNavButton[navOn="true"] { background-color: #1e293b; border-left: 3px solid #38bdf8; }
QLabel#navBullet { color: #64748b; font-size: 10px; background: transparent; border: none; }
QLabel#navEntryText { color: #94a3b8; font-weight: 500; font-size: 11px; background: transparent; border: none; }
QLabel#navBullet[navOn="true"] { color: #38bdf8; font-weight: bold; }
QLabel#navEntryText[navOn="true"] { color: #38bdf8; font-weight: 700; }
QFrame.ContentCard, QFrame[class="ContentCard"], QFrame#ContentCard, QFrame#FormSectionCard { background-color: #111827; border: 1px solid #1f2937; border-radius: 10px; }
QFrame#FilterCard { background-color: #111827; border: 1px solid #1f2937; border-radius: 10px; }
QFrame#BannerCard { background-color: #0f1f38; border: 1px solid #1e3a8a; border-left: 4.5px solid #38bdf8; border-radius: 10px; }
QScrollArea { background-color: #0b0f19; border: none; }
QScrollArea > QWidget > QWidget { background-color: #0b0f19; }
QPushButton { background-color: #0369a1; color: #ffffff; border: none; border-radius: 6px; padding: 7px 14px; font-weight: 600; }
QPushButton[class="SecondaryButton"], QPushButton.SecondaryButton { background-color: #1e293b; color: #e2e8f0; border: 1px solid #334155; }
QPushButton[class="SecondaryButton"]:hover, QPushButton.SecondaryButton:hover { background-color: #334155; color: #ffffff; }
QPushButton[class="SuccessButton"], QPushButton.SuccessButton { background-color: #047857; color: #ffffff; border: 1px solid #065f46; }
QPushButton[class="SuccessButton"]:hover, QPushButton.SuccessButton:hover { background-color: #065f46; }
QPushButton[class="GoldButton"], QPushButton.GoldButton { background-color: #b45309; color: #ffffff; border: 1px solid #92400e; }
QPushButton[class="GoldButton"]:hover, QPushButton.GoldButton:hover { background-color: #92400e; }
QPushButton[class="DangerButton"], QPushButton.DangerButton { background-color: #dc2626; color: #ffffff; border: 1px solid #b91c1c; }
QPushButton[class="DangerButton"]:hover, QPushButton.DangerButton:hover { background-color: #b91c1c; }
QPushButton:disabled, QPushButton[class="SecondaryButton"]:disabled, QPushButton[class="SuccessButton"]:disabled, QPushButton[class="GoldButton"]:disabled, QPushButton[class="DangerButton"]:disabled { background-color: #1e293b; color: #64748b; border: 1px solid #334155; }
QLineEdit, QTextEdit, QPlainTextEdit { background-color: #1e293b; color: #f8fafc; border: 1px solid #334155; border-radius: 8px; padding: 8px 12px; font-size: 13px; min-height: 22px; }
QLineEdit:hover, QTextEdit:hover, QPlainTextEdit:hover { border: 1px solid #475569; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1.5px solid #38bdf8; background-color: #0f172a; }
QComboBox { background-color: #1e293b; color: #f8fafc; border: 1px solid #334155; border-radius: 8px; padding: 7px 34px 7px 12px; font-size: 13px; min-height: 22px; }
QComboBox:hover { border: 1px solid #475569; }
QComboBox:focus, QComboBox:on { border: 1.5px solid #38bdf8; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 32px; background: transparent; border: none; border-left: none; border-top-right-radius: 8px; border-bottom-right-radius: 8px; }
QComboBox::down-arrow { image: url(:/assets/icons/arrows/down-grey.png); width: 10px; height: 6px; margin-right: 10px; }
QComboBox::down-arrow:hover { image: url(:/assets/icons/arrows/down-sky.png); }
/* The field of an editable picker uses the picker's room: a field's own frame and padding inside it hid most of a short value. */
QComboBox QLineEdit, QComboBox QLineEdit:hover, QComboBox QLineEdit:focus, QComboBox QLineEdit:disabled { border: none; padding: 0px; margin: 0px; min-height: 0px; background: transparent; }
QComboBox QAbstractItemView { background-color: #1e293b; color: #f8fafc; border: 1px solid #334155; border-radius: 8px; padding: 6px; outline: none; font-size: 13px; selection-background-color: #0369a1; selection-color: #ffffff; }
QComboBox QAbstractItemView::item { min-height: 28px; padding: 5px 10px; border-radius: 6px; }
QComboBox QAbstractItemView::item:hover { background-color: #334155; color: #ffffff; }
QComboBox QAbstractItemView::indicator { width: 16px; height: 16px; border: 1.5px solid #cbd5e1; border-radius: 4px; background-color: #0f172a; }
QComboBox QAbstractItemView::indicator:checked { background-color: #0369a1; border-color: #38bdf8; image: url(:/assets/icons/checks/tick-white.png); }
QComboBox QAbstractItemView::item:selected { background-color: #0369a1; color: #ffffff; font-weight: 600; }
QSpinBox, QDoubleSpinBox, QDateEdit { background-color: #1e293b; color: #f8fafc; border: 1px solid #334155; border-radius: 8px; padding: 7px 28px 7px 12px; font-size: 13px; min-height: 22px; }
QSpinBox:hover, QDoubleSpinBox:hover, QDateEdit:hover { border: 1px solid #475569; }
QSpinBox:focus, QDoubleSpinBox:focus, QDateEdit:focus { border: 1.5px solid #38bdf8; }
QSpinBox::up-button, QDoubleSpinBox::up-button, QDateEdit::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 24px; height: 16px; border: none; border-left: 1px solid #334155; border-bottom: 1px solid #334155; border-top-right-radius: 7px; background-color: #0f172a; margin: 1px; }
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QDateEdit::up-button:hover { background-color: #334155; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow, QDateEdit::up-arrow { image: url(:/assets/icons/arrows/up-grey.png); width: 8px; height: 5px; }
QSpinBox::down-button, QDoubleSpinBox::down-button, QDateEdit::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 24px; height: 16px; border: none; border-left: 1px solid #334155; border-bottom-right-radius: 7px; background-color: #0f172a; margin: 1px; }
QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover, QDateEdit::down-button:hover { background-color: #334155; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow, QDateEdit::down-arrow { image: url(:/assets/icons/arrows/down-small-grey.png); width: 8px; height: 5px; }
QScrollBar:vertical { background: #0f172a; width: 8px; margin: 0px; border-radius: 4px; }
QScrollBar::handle:vertical { background: #334155; min-height: 24px; border-radius: 4px; }
QScrollBar::handle:vertical:hover { background: #475569; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; width: 0px; }
QScrollBar:horizontal { background: #0f172a; height: 8px; margin: 0px; border-radius: 4px; }
QScrollBar::handle:horizontal { background: #334155; min-width: 24px; border-radius: 4px; }
QScrollBar::handle:horizontal:hover { background: #475569; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { height: 0px; width: 0px; }
QTableWidget, QTableView { background-color: #111827; alternate-background-color: #1e293b; border: 1px solid #1f2937; border-radius: 8px; gridline-color: #1f2937; color: #f8fafc; }
QHeaderView::section { background-color: #050811; color: #38bdf8; font-weight: 700; padding: 8px 10px; border: none; }
QStatusBar { background-color: #050811; color: #94a3b8; }
QStatusBar QLabel { color: #e2e8f0; font-size: 11px; font-weight: 500; }
QTabWidget::pane { border: 1px solid #334155; border-radius: 8px; background-color: #111827; }
QTabBar::tab { background-color: #1e293b; color: #cbd5e1; padding: 8px 16px; border-top-left-radius: 6px; border-top-right-radius: 6px; margin-right: 4px; font-weight: 600; }
QTabBar::tab:selected { background-color: #0369a1; color: #ffffff; border-bottom: 2px solid #38bdf8; }
QCheckBox { spacing: 8px; font-size: 13px; color: #e2e8f0; }
QCheckBox::indicator { width: 18px; height: 18px; border: 1.5px solid #94a3b8; border-radius: 4px; background-color: #1e293b; }
QCheckBox::indicator:hover { border-color: #38bdf8; }
QCheckBox::indicator:checked { background-color: #0369a1; border-color: #38bdf8; image: url(:/assets/icons/checks/tick-white.png); }
QLabel[class="Badge"] { background-color: #1e3a8a; color: #bfdbfe; border: 1px solid #2563eb; border-radius: 10px; padding: 2px 8px; font-size: 11px; font-weight: 700; }
QToolTip { background-color: #1e293b; color: #f8fafc; border: 1px solid #334155; padding: 4px 6px; }
)");
}

} // namespace orvanta::AppTheme
