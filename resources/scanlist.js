// The scan and note lists of the comparison backend (ContrastAnalysis.meshListChanged and
// noteListChanged) as rows for the QML tables. The XML is one <channel> holding one <item>
// per scan; each item holds one element per role (<ind>, <Id>, <Tags> or <ind>, <Note>)
// whose text is escaped with the five XML entities.
.pragma library

function unescapeXml(text) {
    return text.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, "\"")
               .replace(/&apos;/g, "'").replace(/&#(\d+);/g, function (m, d) { return String.fromCharCode(parseInt(d, 10)) })
               .replace(/&amp;/g, "&")
}

// Rows in list order: one object per <item> with a string per role ("" when absent).
function parseScanList(xml, roles) {
    var rows = []
    var items = String(xml).split("<item>")
    for (var i = 1; i < items.length; ++i) {
        var body = items[i].split("</item>")[0]
        var row = {}
        for (var r = 0; r < roles.length; ++r) {
            var role = roles[r]
            var open = "<" + role + ">", close = "</" + role + ">"
            var start = body.indexOf(open)
            var end = start < 0 ? -1 : body.indexOf(close, start + open.length)
            row[role] = start < 0 || end < 0 ? "" : unescapeXml(body.substring(start + open.length, end))
        }
        rows.push(row)
    }
    return rows
}
