// The colours and font families the window and its panels share. The colours are strings,
// as the views wrote them, so that they serve both a QML `color` and a canvas fill style.
pragma Singleton
import QtQml 2.15

QtObject {
    // Fonts: the window's texts, and the labels drawn over the 3D view.
    readonly property string fontFamily: "Noto Sans CJK SC"
    readonly property string labelFontFamily: "PingFang SC Medium"

    // Texts.
    readonly property string text: "#eef2f5"
    readonly property string textSoft: "#e8ecef"
    readonly property string textSecondary: "#c8d0d8"
    readonly property string textMuted: "#c0c6cc"
    readonly property string textSubtle: "#b9c3cc"
    readonly property string textCaption: "#aab4bd"
    readonly property string textHint: "#8fa0b0"
    readonly property string textDisabled: "#69737c"
    readonly property string textBright: "#ffffff"
    readonly property string textWarning: "#f0c040"
    readonly property string textCaution: "#e0a040"
    readonly property string textLabel: "#aab4be"
    readonly property string textStatus: "#8fd18f"

    // Accents: the blue of active and chosen things.
    readonly property string accent: "#3b8fd6"
    readonly property string accentFocus: "#4f9fe0"
    readonly property string accentStrong: "#2f7fc4"
    readonly property string accentChecked: "#6fa8dc"
    readonly property string pressed: "#2b6ea8"
    readonly property string selected: "#2f5477"
    readonly property string hover: "#3a434c"

    // Surfaces, from the lightest.
    readonly property string surface: "#2c333a"
    readonly property string control: "#2a3036"
    readonly property string rowBackground: "#262d34"
    readonly property string dialogBackground: "#22282e"
    readonly property string panelBackground: "#1f252b"
    readonly property string barBackground: "#1f252c"
    readonly property string fieldBackground: "#1e2328"
    readonly property string editorBackground: "#171b1f"

    // Borders and rules.
    readonly property string border: "#46505a"
    readonly property string borderControl: "#4a525a"
    readonly property string borderField: "#3a444e"
    readonly property string borderCell: "#3a4654"
    readonly property string divider: "#2e3640"
}
