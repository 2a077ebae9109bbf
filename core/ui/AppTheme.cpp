/*
 * Holds the theme state of the process and builds the widgets that dialogs and forms share.
 * applyTheme is the one path for switching: it sets the dark flag, then the style, font and
 * palette, and last the application style sheet, which makes the widgets take the new look. The
 * font functions call loadFonts themselves, so they work before a theme has been applied. The
 * builders read the dark flag while they run and write the colours into each widget's own style
 * sheet, so a finished widget keeps them through a later switch until something restyles it.
 */
#include "core/ui/AppTheme.h"

#include "core/platform/AppResources.h"
#include "core/ui/CutTextTips.h"
#include "core/ui/FlowLayout.h"
#include "core/ui/PlainToolTips.h"
#include "core/ui/ThemeRestyle.h"
#include "core/ui/WheelGuard.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace orvanta::AppTheme {

namespace {

bool g_fontsLoaded = false;
// Light until applyTheme or setDarkMode runs. The builders, surfaceColours and themed read it at
// the moment they are called and keep no link to it.
bool g_darkMode = false;
// QApplication owns the style once it is set and may delete it when another replaces it. The
// QPointer then turns null by itself, and applyTheme makes a new style instead of using a dangling
// pointer.
QPointer<QStyle> g_fusionStyle;

// The family name lives in a function-local static, so it is built on first use and does not
// depend on the order in which globals of different source files are initialised. loadFonts writes
// through the returned reference; it is empty until then.
QString &iconFamily()
{
    static QString family;
    return family;
}

QString &textFamily()
{
    static QString family;
    return family;
}

// The first family a font file reports, or empty when it does not load.
QString addFont(const QString &resource)
{
    // Qt returns -1 when it cannot load the file. The caller gets an empty name in that case, and
    // also when the font lists no family, because value(0) on an empty list gives a default string
    // rather than failing.
    const int id = QFontDatabase::addApplicationFont(resource);
    if (id < 0)
        return QString();
    return QFontDatabase::applicationFontFamilies(id).value(0);
}

// The colours that differ between the themes, one per palette role. applyTheme fills it by
// position, so a field added, removed or moved here needs the same change in both initialiser
// lists there; as all the fields are QColor, the compiler would not notice two that were swapped.
struct PaletteColours
{
    QColor window, windowText, base, alternateBase, toolTipBase, toolTipText, text, button, buttonText,
        brightText, link, highlight, highlightedText, disabledText;
};

// Carries out a switch for both public functions. Calling it again with the theme already in use
// sets the flag, font and palette once more but ends before the style sheet is touched. The
// deferred widgets matter only when one non-empty sheet replaces another.
void applyTheme(QApplication &app, bool dark, const QList<QWidget *> &deferred)
{
    // Set before anything is repolished, so that code asking isDarkMode during the switch already
    // gets the new theme.
    g_darkMode = dark;
    WheelGuard::install(app);
    // First, so it is the last to see a tip event (see PlainToolTips).
    showToolTipsAsWritten(app);
    // Qt runs the event filters of one object in reverse order of installation, which is what the
    // order of this call and the one before it counts on. Both run on every switch, not only at
    // start, so their order is the same each time.
    CutTextTips::install(app);
    // A new style object repolishes every widget of the window; the one set
    // before (wrapped by the style sheet's style, which becomes its parent)
    // serves both themes.
    QStyle *const inUse = QApplication::style();
    // On the first call the pointer is null and a style is made. Once a sheet is set, the style in
    // use is Qt's wrapper and ours is its child, so the parent test keeps it. When some other
    // style has been set since, neither test matches and Fusion is put back.
    if (!g_fusionStyle || (inUse != g_fusionStyle && g_fusionStyle->parent() != inUse)) {
        g_fusionStyle = QStyleFactory::create(QStringLiteral("Fusion"));
        app.setStyle(g_fusionStyle);
    }
    // Has to come before the sheet is set as well as before the font: it calls
    // registerAppResources, and the sheets name arrow and tick images by resource path.
    loadFonts();
    // The size for widgets whose style sheet names none. Many sheet rules give a size in pixels,
    // and those win over this one.
    QApplication::setFont(textFont(10, false));

    // Both lists follow the field order of PaletteColours, from window to disabledText. The
    // tooltip, field and text colours here repeat those written in the style sheets, so a colour
    // changed in one place usually needs changing in the other.
    const PaletteColours c = dark
        ? PaletteColours{QColor(0x0B0F19), QColor(0xF8FAFC), QColor(0x111827), QColor(0x161F30),
            QColor(0x1E293B), QColor(0xF8FAFC), QColor(0xF8FAFC), QColor(0x1E293B), QColor(0xF8FAFC),
            QColor(Qt::red), QColor(0x38BDF8), QColor(0x0369A1), QColor(Qt::white), QColor(0x64748B)}
        : PaletteColours{QColor(0xF8FAFC), QColor(0x0F172A), QColor(Qt::white), QColor(0xF8FAFC),
            QColor(Qt::white), QColor(0x0F172A), QColor(0x0F172A), QColor(Qt::white), QColor(0x1E293B),
            QColor(Qt::red), QColor(0x2563EB), QColor(0x2563EB), QColor(Qt::white), QColor(0x94A3B8)};
    // Roles not set below keep the default palette's colours in both themes.
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.windowText);
    palette.setColor(QPalette::Base, c.base);
    palette.setColor(QPalette::AlternateBase, c.alternateBase);
    palette.setColor(QPalette::ToolTipBase, c.toolTipBase);
    palette.setColor(QPalette::ToolTipText, c.toolTipText);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::Button, c.button);
    palette.setColor(QPalette::ButtonText, c.buttonText);
    palette.setColor(QPalette::BrightText, c.brightText);
    palette.setColor(QPalette::Link, c.link);
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    // Left to the default, hints in empty fields would keep the light
    // theme's colour on the dark fields.
    palette.setColor(QPalette::PlaceholderText, dark ? QColor(0x94A3B8) : QColor(0x64748B));
    // The calls above name no group and so set the active, inactive and disabled groups together.
    // The two disabled colours must therefore come after them, or they would be overwritten: in
    // the dark theme disabled text is first 0xF8FAFC and only here becomes 0x64748B.
    palette.setColor(QPalette::Disabled, QPalette::Text, c.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.disabledText);
    QApplication::setPalette(palette);

    const QString sheet = dark ? darkStyleSheet() : lightStyleSheet();
    // Compares the whole text, so applying the same theme twice costs a comparison and no
    // repolishing. The comparison works because each sheet function returns the same text on every
    // call.
    if (app.styleSheet() == sheet)
        return;
    // The first theme of the process: there is no earlier sheet to replace, so Qt's own way of
    // setting it is used, and it covers the deferred widgets too.
    if (app.styleSheet().isEmpty()) {
        app.setStyleSheet(sheet);
        return;
    }
    // On a change of the application's style sheet Qt repolishes each widget
    // once for every widget above it: about ten times over in a window with
    // every page built, which took seconds. Its caches are dropped first, so
    // that it finds nothing to repolish, and each widget is repolished once,
    // the deferred ones later.
    QApplication::style()->unpolish(&app);
    app.setStyleSheet(sheet);
    ThemeRestyle::allBut(deferred).finish();
}

} // namespace

void loadFonts()
{
    if (g_fontsLoaded)
        return;
    // Set before the loading rather than after it, so a font that fails to load is not tried again
    // on each call. The fallback names below stand in for it from then on.
    g_fontsLoaded = true;
    // Paths starting with ":/" are looked up among the registered resources, so this must come
    // before the first addFont.
    registerAppResources();

    iconFamily() = addFont(QStringLiteral(":/assets/fonts/FontAwesome6-Solid.ttf"));
    // With the file not loaded, a copy of the font installed on the system can still match this
    // name. Otherwise Qt substitutes another font, and the glyphs may show as empty boxes.
    if (iconFamily().isEmpty())
        iconFamily() = QStringLiteral("Font Awesome 6 Free");
    // The family of the regular file is the one kept. What addFont returns for the medium file is
    // dropped, so a failure there leaves the text family as it is.
    textFamily() = addFont(QStringLiteral(":/assets/fonts/Roboto-Regular.ttf"));
    // Registers the medium weight under the same family.
    addFont(QStringLiteral(":/assets/fonts/Roboto-Medium.ttf"));
    if (textFamily().isEmpty())
        textFamily() = QStringLiteral("Roboto");
}

QFont iconFont(int pointSize)
{
    loadFonts();
    QFont font(iconFamily(), pointSize);
    // Asks for the solid face by name, since an installed family of the same name may have other
    // faces in which some glyphs are absent.
    font.setStyleName(QStringLiteral("Solid"));
    font.setStyleHint(QFont::AnyStyle);
    return font;
}

QFont textFont(int pointSize, bool bold)
{
    loadFonts();
    QFont font(textFamily(), pointSize);
    font.setStyleHint(QFont::AnyStyle);
    // loadFonts brings in only a regular and a medium file, so a bold request is left to Qt's font
    // matching.
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

// Keeps the low 16 bits, so the code point must lie in the Basic Multilingual Plane. 0xF19D comes
// through unchanged, while 0x1F600 would come out as 0xF600, a different character.
QString iconGlyph(int codePoint)
{
    return QString(QChar(char16_t(codePoint & 0xFFFF)));
}

bool isDarkMode()
{
    return g_darkMode;
}

// Changes the flag alone: style, palette, style sheet and existing widgets stay as they are. What
// is built or asked for afterwards uses the colours of the new value.
void setDarkMode(bool dark)
{
    g_darkMode = dark;
}

void applyLightTheme(QApplication &app, const QList<QWidget *> &deferred)
{
    applyTheme(app, false, deferred);
}

void applyDarkTheme(QApplication &app, const QList<QWidget *> &deferred)
{
    applyTheme(app, true, deferred);
}

void restyle(QWidget *widget, const QString &styleSheet)
{
    if (widget && widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}

// `colour` goes into the sheet text unchecked, so it must be written as a style sheet colour, such
// as #2563eb. The selector names a class and not an object, so it also matches frames inside the
// card, labels included because QLabel derives from QFrame; they need a sheet of their own to be
// without the border.
QString accentCardStyle(const QString &colour)
{
    return QStringLiteral(
        "QFrame { background-color: #ffffff; border: 1px solid #e2e8f0; border-left: 5px solid "
        "%1; border-radius: 10px; }")
        .arg(colour);
}

// Filled by position in the field order of SurfaceColours: page, card, cardBorder, heading, label,
// muted. The values are copies for the theme at the time of the call, so ask again after a switch
// rather than keeping them.
SurfaceColours surfaceColours()
{
    if (g_darkMode)
        return {QStringLiteral("#0b0f19"), QStringLiteral("#111827"), QStringLiteral("#1f2937"),
            QStringLiteral("#f8fafc"), QStringLiteral("#94a3b8"), QStringLiteral("#64748b")};
    return {QStringLiteral("#f8fafc"), QStringLiteral("#ffffff"), QStringLiteral("#e2e8f0"),
        QStringLiteral("#0f172a"), QStringLiteral("#475569"), QStringLiteral("#94a3b8")};
}

// Lays out an icon badge on the left and the title above the subtitle on the right. The widgets
// made here belong to the header, and the header to `parent`; with a null parent the caller owns
// it.
QWidget *createModalHeader(const QString &title, const QString &subtitle, int iconCodePoint, QWidget *parent)
{
    const SurfaceColours colours = surfaceColours();
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("ModalHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The selector names the object, so background and border stay on the header and do not reach
    // the badge and labels in it. Renaming the object without changing the selector would drop the
    // look.
    header->setStyleSheet(
        QStringLiteral("QWidget#ModalHeader { background-color: %1; border-bottom: 1px solid "
                       "%2; border-top-left-radius: 12px; border-top-right-radius: 12px; }")
            .arg(colours.card, colours.cardBorder));
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(14);

    auto *badge = new QFrame(header);
    badge->setFixedSize(44, 44);
    // Written without a selector, these declarations apply to the badge and to the widgets inside
    // it. The icon label therefore clears its own background and border below, or it would show a
    // second box within the badge.
    badge->setStyleSheet(g_darkMode
            ? QStringLiteral("background-color: #1e293b; border: 1px solid #334155; border-radius: 10px;")
            : QStringLiteral("background-color: #eff6ff; border: 1px solid #bfdbfe; border-radius: 10px;"));
    auto *badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto *icon = new QLabel(iconGlyph(iconCodePoint), badge);
    // The glyph is a private-use character that ordinary text fonts do not contain. The label's
    // sheet sets only colours, so this font stays in force.
    icon->setFont(iconFont(16));
    icon->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;")
                            .arg(g_darkMode ? QStringLiteral("#38bdf8") : QStringLiteral("#2563eb")));
    badgeLayout->addWidget(icon);
    layout->addWidget(badge);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, header);
    titleLabel->setObjectName(QStringLiteral("modalTitleLabel"));
    titleLabel->setStyleSheet(
        QStringLiteral("font-size: 16px; font-weight: 700; color: %1; background: transparent; border: none;")
            .arg(colours.heading));
    auto *subtitleLabel = new QLabel(subtitle, header);
    subtitleLabel->setObjectName(QStringLiteral("modalSubtitleLabel"));
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setStyleSheet(
        QStringLiteral("font-size: 12px; color: %1; font-weight: 400; background: "
                       "transparent; border: none;")
            .arg(g_darkMode ? QStringLiteral("#94a3b8") : QStringLiteral("#64748b")));
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    // The stretch of 1 gives the texts the width left over by the fixed badge, which is the room
    // the subtitle wraps in.
    layout->addLayout(texts, 1);
    return header;
}

// Puts the buttons at the right end, the secondary one before the main one. Adding them to the
// layout makes them children of the footer, which deletes them with itself. The sheets set here
// replace whatever sheet a button had and win over the application's rules for it.
QWidget *createModalFooter(QPushButton *secondaryButton, QPushButton *mainButton, QWidget *parent)
{
    auto *footer = new QWidget(parent);
    footer->setObjectName(QStringLiteral("ModalFooter"));
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(g_darkMode
            ? QStringLiteral(
                "QWidget#ModalFooter { background-color: #0e1422; border-top: 1px solid #1f2937; "
                "border-bottom-left-radius: 12px; border-bottom-right-radius: 12px; }")
            : QStringLiteral("QWidget#ModalFooter { background-color: #f8fafc; border-top: 1px solid "
                             "#e2e8f0; border-bottom-left-radius: 12px; border-bottom-right-radius: "
                             "12px; }"));
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(22, 14, 22, 14);
    layout->setSpacing(12);
    // Takes up the free width to the left and so pushes the buttons to the right edge, also when
    // only one is given.
    layout->addStretch(1);
    if (secondaryButton) {
        secondaryButton->setCursor(Qt::PointingHandCursor);
        secondaryButton->setStyleSheet(g_darkMode
                ? QStringLiteral("QPushButton { background-color: #1e293b; color: #e2e8f0; border: 1px solid "
                                 "#334155; border-radius: 8px; padding: 9px 20px; font-size: 13px; "
                                 "font-weight: 600; min-width: 90px; }QPushButton:hover { background-color: "
                                 "#334155; color: #ffffff; }")
                : QStringLiteral(
                    "QPushButton { background-color: #ffffff; color: #374151; border: 1px solid #d1d5db; "
                    "border-radius: 8px; padding: 9px 20px; font-size: 13px; font-weight: 600; min-width: "
                    "90px; }QPushButton:hover { background-color: #f3f4f6; color: #111827; border-color: "
                    "#9ca3af; }QPushButton:pressed { background-color: #e5e7eb; }"));
        layout->addWidget(secondaryButton);
    }
    if (mainButton) {
        mainButton->setCursor(Qt::PointingHandCursor);
        mainButton->setStyleSheet(QStringLiteral("QPushButton { background: qlineargradient(x1:0, y1:0, "
                                                 "x2:0, y2:1, stop:0 #2563eb, stop:1 #1d4ed8); "
                                                 "color: #ffffff; border: none; border-radius: 8px; padding: "
                                                 "9px 24px; font-size: 13px; font-weight: "
                                                 "600; min-width: 120px; }QPushButton:hover { background: "
                                                 "#1d4ed8; }QPushButton:pressed { background: "
                                                 "#1e40af; }"));
        layout->addWidget(mainButton);
    }
    return footer;
}

namespace {

// Shared by createFormField and restyleFormFields. Both must produce the very same text for a
// theme, because restyle leaves a label alone only when the strings are equal.
QString formFieldLabelStyle(const SurfaceColours &colours)
{
    return QStringLiteral(
        "font-size: 11px; font-weight: 600; color: %1; background: transparent; border: none; "
        "text-transform: uppercase; letter-spacing: 0.5px;")
        .arg(colours.label);
}

QString formFieldHintStyle(const SurfaceColours &colours)
{
    return QStringLiteral(
        "font-size: 11px; color: %1; font-style: italic; background: transparent; border: none;")
        .arg(colours.muted);
}

} // namespace

// Searches all levels below `root`, but not `root` itself, by the object names createFormField
// gives. Labels already in the current colours are skipped by restyle, so calling it without a
// switch costs little.
void restyleFormFields(QWidget *root)
{
    if (!root)
        return;
    const SurfaceColours colours = surfaceColours();
    const QString label = formFieldLabelStyle(colours);
    for (QLabel *field : root->findChildren<QLabel *>(QStringLiteral("formFieldLabel")))
        restyle(field, label);
    const QString hint = formFieldHintStyle(colours);
    for (QLabel *field : root->findChildren<QLabel *>(QStringLiteral("formFieldHint")))
        restyle(field, hint);
}

// The new labels have no parent either; they get one when the caller adds the layout to a layout
// that is set on a widget. A null field gives a label, and a hint when there is one, with nothing
// between them.
QVBoxLayout *createFormField(const QString &label, QWidget *field, bool required, const QString &hint)
{
    const SurfaceColours colours = surfaceColours();
    auto *layout = new QVBoxLayout();
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);
    QString text = label;
    if (required) {
        // Callers write the star into some labels themselves.
        text = label.trimmed();
        // Trimming after each cut also removes stars set apart by spaces: "Name * *" becomes "Name
        // *", then "Name", and then gets the one red star. An optional field's label skips this
        // and keeps its text as written.
        while (text.endsWith(QLatin1Char('*')))
            text = text.chopped(1).trimmed();
        // The label is shown as rich text, so the caller's text is escaped first: "Q&A" goes in as
        // "Q&amp;A" and is displayed as "Q&A". Without this a "<" in a label could be read as a
        // tag.
        text = QStringLiteral("%1 <span style='color:#ef4444; font-weight:bold;'>*</span>")
                   .arg(text.toHtmlEscaped());
    }
    auto *labelWidget = new QLabel(text);
    labelWidget->setObjectName(QStringLiteral("formFieldLabel"));
    // Fixed rather than left to QLabel's guess, so an optional label containing something like
    // "<b>" shows those characters.
    labelWidget->setTextFormat(required ? Qt::RichText : Qt::PlainText);
    // A long label wraps rather than widening its form beyond the window.
    labelWidget->setWordWrap(true);
    labelWidget->setStyleSheet(formFieldLabelStyle(colours));
    if (field)
        labelWidget->setBuddy(field);
    layout->addWidget(labelWidget);
    if (field)
        layout->addWidget(field);
    if (!hint.isEmpty()) {
        auto *hintLabel = new QLabel(hint);
        hintLabel->setObjectName(QStringLiteral("formFieldHint"));
        hintLabel->setWordWrap(true);
        hintLabel->setStyleSheet(formFieldHintStyle(colours));
        layout->addWidget(hintLabel);
    }
    return layout;
}

QFrame *createFormSectionCard(const QString &title, QWidget *parent)
{
    const SurfaceColours colours = surfaceColours();
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("FormSectionCard"));
    // Bound to the object name so that the border and background do not repeat on frames and
    // labels placed in the card. As the widget's own sheet, it wins over the application sheet's
    // rule for the same name.
    card->setStyleSheet(QStringLiteral("QFrame#FormSectionCard { background-color: %1; border: 1px solid %2; "
                                       "border-radius: 10px; }")
                            .arg(colours.card, colours.cardBorder));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);
    if (!title.isEmpty()) {
        auto *titleLabel = new QLabel(title, card);
        titleLabel->setObjectName(QStringLiteral("formSectionTitle"));
        titleLabel->setWordWrap(true);
        // The order of the declarations matters: "border: none" clears all four sides, and
        // "border-bottom", coming later, brings back the line under the title. The other way round
        // the line would vanish.
        titleLabel->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 700; color: %1; background: "
                                                 "transparent; border: none; text-transform: uppercase; "
                                                 "letter-spacing: 0.6px; border-bottom: 1px solid %2; "
                                                 "padding-bottom: 8px;")
                                      .arg(colours.heading, colours.cardBorder));
        layout->addWidget(titleLabel);
    }
    return card;
}

// Only the chosen text is converted, as UTF-8. The result is a plain copy, so a widget styled with
// it needs the call again after a switch.
QString themed(const char *light, const char *dark)
{
    return QString::fromUtf8(isDarkMode() ? dark : light);
}

QPushButton *lookButton(
    const QString &text, const QString &objectName, const char *lookClass, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // Set before the button is first shown, so the sheet's class selectors find it when the button
    // is polished. Changing the property on a button already polished has no visible effect until
    // it is polished again.
    if (lookClass)
        button->setProperty("class", QString::fromLatin1(lookClass));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Collects widgets into a row laid out by FlowLayout, in list order. Null entries are skipped, so
// a caller can pass optional widgets without checking them.
QWidget *createFlowRow(
    const QList<QWidget *> &widgets, QWidget *parent, int horizontalSpacing, int verticalSpacing)
{
    auto *row = new QWidget(parent);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // An explicit minimum takes the place of the one the layout would ask for, so a row of many
    // widgets does not force its window to stay wide.
    row->setMinimumWidth(80);
    auto *layout = new FlowLayout(row, 0, horizontalSpacing, verticalSpacing);
    for (QWidget *widget : widgets) {
        if (!widget)
            continue;
        // Buttons get their size hint as least width, so their text is not squeezed, and as fixed
        // height. Other widgets keep the policy they came with.
        if (qobject_cast<QPushButton *>(widget))
            widget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        layout->addWidget(widget);
    }
    return row;
}

// Fractions are cut off. With 1366 x 728 available the limits are 1256 x 655 (from 1256.72 and
// 655.2), so a preferred 1300 x 700 with a minimum of 900 x 660 gives a size of 1256 x 655 and a
// minimum of 900 x 655. Only the area's size counts, not its position.
FittedSize fittedSize(
    const QRect &available, int preferredWidth, int preferredHeight, int minimumWidth, int minimumHeight)
{
    const int maxWidth = int(available.width() * 0.92);
    const int maxHeight = int(available.height() * 0.90);
    const int width = std::min(preferredWidth, maxWidth);
    const int height = std::min(preferredHeight, maxHeight);
    return {QSize(width, height), QSize(std::min(minimumWidth, width), std::min(minimumHeight, height))};
}

void fitToScreen(
    QWidget *widget, int preferredWidth, int preferredHeight, int minimumWidth, int minimumHeight)
{
    if (!widget)
        return;
    // Tries the widget's own screen, then its parent's, then the primary one. With no screen at
    // all the requested sizes are used uncut.
    QScreen *screen = widget->screen();
    if (!screen && widget->parentWidget())
        screen = widget->parentWidget()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    FittedSize fitted{QSize(preferredWidth, preferredHeight), QSize(minimumWidth, minimumHeight)};
    if (screen)
        fitted = fittedSize(
            screen->availableGeometry(), preferredWidth, preferredHeight, minimumWidth, minimumHeight);
    // Set before the resize, because Qt holds a resize to the minimum in force: a larger minimum
    // left from before would otherwise keep the window too big.
    widget->setMinimumSize(fitted.minimum);
    widget->resize(fitted.size);
}

} // namespace orvanta::AppTheme
