// The text lookup every view uses on its language table (LanguagesSetting gives the table of
// the chosen language): the text under `key`, or `fallback` (the key itself when none is
// given) when the table has no text for it or the text is empty.
pragma Singleton
import QtQml 2.15

QtObject {
    function lookup(table, key, fallback) {
        var t = table[key]
        return t ? t : (fallback === undefined ? key : fallback)
    }
}
